// AES in ECB mode over whole buffers with PKCS#7-style padding. Holds one key, set up either
// for encryption or for decryption, whichever set-up ran last.
#pragma once

#include <cstdint>
#include <memory>

struct evp_cipher_ctx_st;

class AES_Cipher {
 public:
  static constexpr int block_size = 16;

  AES_Cipher();
  ~AES_Cipher();
  AES_Cipher(const AES_Cipher&) = delete;
  AES_Cipher& operator=(const AES_Cipher&) = delete;

  // Key length in bits: 128, 192 or 256; false for any other length or a null key.
  bool set_encrypt_key(const std::uint8_t* key, int bits);
  bool set_decrypt_key(const std::uint8_t* key, int bits);

  // One 16-byte block; false when no key is set up for that direction.
  bool encrypt_block(const std::uint8_t in[block_size], std::uint8_t out[block_size]);
  bool decrypt_block(const std::uint8_t in[block_size], std::uint8_t out[block_size]);

  // Encrypts `length` bytes and one padding block: out must hold length - length % 16 + 16
  // bytes (encrypted_size). `in` and `out` may be the same buffer.
  bool encrypt(const std::uint8_t* in, int length, std::uint8_t* out, int* out_length);
  // Decrypts whole blocks and drops the padding that the last byte names; out must hold
  // `length` bytes and may be `in`. On a bad padding byte the blocks are already written.
  bool decrypt(const std::uint8_t* in, int length, std::uint8_t* out, int* out_length);

  static constexpr int encrypted_size(int length) { return length - length % block_size + block_size; }

 private:
  enum class Direction { none, encrypt, decrypt };
  bool set_key(const std::uint8_t* key, int bits, Direction direction);
  bool run(const std::uint8_t* in, int length, std::uint8_t* out);

  struct Ctx_Free {
    void operator()(evp_cipher_ctx_st* ctx) const;
  };
  std::unique_ptr<evp_cipher_ctx_st, Ctx_Free> ctx_;
  Direction direction_ = Direction::none;
};
