/*
 * Wraps an OpenSSL cipher context that is keyed for one direction at a time. Setting a key picks
 * the AES variant and records the direction, which the block and buffer calls check before passing
 * whole blocks to the shared update step. Padding is added and removed here, outside OpenSSL.
 */
#include "common/aes_cipher.h"

#include "platform/logging/log.h"

#include <openssl/evp.h>

#include <cstring>

void AES_Cipher::Ctx_Free::operator()(evp_cipher_ctx_st* ctx) const { EVP_CIPHER_CTX_free(ctx); }

AES_Cipher::AES_Cipher() : ctx_(EVP_CIPHER_CTX_new()) { KX_ASSERT(ctx_ != nullptr); }

AES_Cipher::~AES_Cipher() = default;

bool AES_Cipher::set_encrypt_key(const std::uint8_t* key, int bits) {
  return set_key(key, bits, Direction::encrypt);
}

bool AES_Cipher::set_decrypt_key(const std::uint8_t* key, int bits) {
  return set_key(key, bits, Direction::decrypt);
}

bool AES_Cipher::set_key(const std::uint8_t* key, int bits, Direction direction) {
  const EVP_CIPHER* cipher = nullptr;
  switch (bits) {
    case 128: cipher = EVP_aes_128_ecb(); break;
    case 192: cipher = EVP_aes_192_ecb(); break;
    case 256: cipher = EVP_aes_256_ecb(); break;
    default: break;
  }
  // Cleared before anything can fail, so after a rejected key the object refuses all work instead
  // of going on with the earlier key.
  direction_ = Direction::none;
  if (key == nullptr || cipher == nullptr) return false;
  int enc = direction == Direction::encrypt ? 1 : 0;
  if (EVP_CipherInit_ex(ctx_.get(), cipher, nullptr, key, nullptr, enc) != 1) return false;
  // The padding is ours (a whole block even for block-aligned input), so EVP must add none.
  EVP_CIPHER_CTX_set_padding(ctx_.get(), 0);
  direction_ = direction;
  return true;
}

// ECB keeps no state between blocks, so any number of whole blocks can go through one update.
bool AES_Cipher::run(const std::uint8_t* in, int length, std::uint8_t* out) {
  // OpenSSL holds back an incomplete block, so a count below `length` means that not all the input
  // came out.
  int n = 0;
  return EVP_CipherUpdate(ctx_.get(), out, &n, in, length) == 1 && n == length;
}

bool AES_Cipher::encrypt_block(const std::uint8_t in[block_size], std::uint8_t out[block_size]) {
  return direction_ == Direction::encrypt && run(in, block_size, out);
}

bool AES_Cipher::decrypt_block(const std::uint8_t in[block_size], std::uint8_t out[block_size]) {
  return direction_ == Direction::decrypt && run(in, block_size, out);
}

bool AES_Cipher::encrypt(const std::uint8_t* in, int length, std::uint8_t* out, int* out_length) {
  if (in == nullptr || out == nullptr || out_length == nullptr || length < 0) return false;
  if (direction_ != Direction::encrypt) return false;
  *out_length = 0;
  // 20 bytes split into 16 and 4, and twelve bytes of value 12 fill the last block; 32 bytes leave
  // no rest and gain a block of sixteen 16s.
  int whole = length - length % block_size;
  int rest = length - whole;
  // Taken before the whole blocks are written, since `out` may be `in`.
  std::uint8_t last[block_size];
  std::memcpy(last, in + whole, static_cast<std::size_t>(rest));
  std::memset(last + rest, block_size - rest, static_cast<std::size_t>(block_size - rest));
  if (whole > 0 && !run(in, whole, out)) return false;
  if (!run(last, block_size, out + whole)) return false;
  *out_length = whole + block_size;
  return true;
}

// Zero length is refused because even empty input encrypts to one block.
bool AES_Cipher::decrypt(const std::uint8_t* in, int length, std::uint8_t* out, int* out_length) {
  if (in == nullptr || length < 1 || length % block_size != 0) return false;
  if (out == nullptr || out_length == nullptr) return false;
  if (direction_ != Direction::decrypt) return false;
  if (!run(in, length, out)) return false;
  *out_length = length;
  // Read from `out`, as `in` may be the same buffer: 32 bytes ending in 12 give 20. On a bad value
  // the reported length stays the full one.
  int pad = out[length - 1];
  if (pad == 0 || pad > block_size) return false;
  *out_length = length - pad;
  return true;
}
