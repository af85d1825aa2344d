/*
 * Tests AES with 128-bit keys, from single blocks up to padded messages. Published vectors pin
 * down the block functions first; the helpers decrypt_one and encrypt_one then use those functions
 * to look inside a padded message or to build one with a chosen ending. One object holds one key
 * direction at a time, so the tests call set_encrypt_key or set_decrypt_key before each change of
 * direction.
 */
#include "common/aes_cipher.h"

#include "tessera/core/id_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The buffer gets one byte per two digits. n goes into hex_to_bytes as the room available and
// comes back as the count written, but the vector is returned at its full size either way.
std::vector<std::uint8_t> from_hex(const std::string& hex) {
  std::vector<std::uint8_t> bytes(hex.size() / 2);
  std::size_t n = bytes.size();
  EXPECT_TRUE(hex_to_bytes(hex, bytes.data(), &n));
  return bytes;
}

std::string to_hex(const std::uint8_t* data, int n) { return bytes_to_hex(data, n); }

const std::string sp800_key = "2B7E151628AED2A6ABF7158809CF4F3C";

// The plaintext a block decrypts to under the SP 800-38A key.
std::vector<std::uint8_t> decrypt_one(const std::uint8_t* block) {
  AES_Cipher aes;
  // The vector from from_hex lives until the end of this statement, so the key pointer is good for
  // this call only.
  EXPECT_TRUE(aes.set_decrypt_key(from_hex(sp800_key).data(), 128));
  std::vector<std::uint8_t> plain(16);
  EXPECT_TRUE(aes.decrypt_block(block, plain.data()));
  return plain;
}

// The ciphertext of one chosen plaintext block, to feed decrypt with a chosen padding byte.
std::vector<std::uint8_t> encrypt_one(const std::vector<std::uint8_t>& plain) {
  AES_Cipher aes;
  EXPECT_TRUE(aes.set_encrypt_key(from_hex(sp800_key).data(), 128));
  std::vector<std::uint8_t> out(16);
  EXPECT_TRUE(aes.encrypt_block(plain.data(), out.data()));
  return out;
}

}  // namespace

TEST(AES_Cipher, KnownAnswerBlocks) {
  struct Case {
    std::string key, plain, cipher;
  } cases[] = {
      // FIPS-197 appendix C.1
      {"000102030405060708090A0B0C0D0E0F", "00112233445566778899AABBCCDDEEFF",
       "69C4E0D86A7B0430D8CDB78070B4C55A"},
      // SP 800-38A F.1.1, blocks 1 and 2
      {sp800_key, "6BC1BEE22E409F96E93D7E117393172A", "3AD77BB40D7A3660A89ECAF32466EF97"},
      {sp800_key, "AE2D8A571E03AC9C9EB76FAC45AF8E51", "F5D3D58503B9699DE785895A96FDBAAF"},
  };
  for (const auto& c : cases) {
    AES_Cipher aes;
    std::uint8_t out[16];
    ASSERT_TRUE(aes.set_encrypt_key(from_hex(c.key).data(), 128));
    ASSERT_TRUE(aes.encrypt_block(from_hex(c.plain).data(), out));
    EXPECT_EQ(to_hex(out, 16), c.cipher);
    // The same object changes direction here; setting the new key is all that is needed between
    // encrypting and decrypting.
    ASSERT_TRUE(aes.set_decrypt_key(from_hex(c.key).data(), 128));
    ASSERT_TRUE(aes.decrypt_block(from_hex(c.cipher).data(), out));
    EXPECT_EQ(to_hex(out, 16), c.plain);
  }
}

// Input of every length up to two blocks: the output is the whole blocks plus one padding
// block, the first blocks are plain ECB, the last decrypts to the rest and the padding bytes,
// and decrypt gives the input back.
TEST(AES_Cipher, PadsEveryLengthAndRoundTrips) {
  std::vector<std::uint8_t> key = from_hex(sp800_key);
  std::vector<std::uint8_t> first = from_hex("6BC1BEE22E409F96E93D7E117393172A");
  // 0 to 33 takes in the empty input, partial blocks, the exact multiples 16 and 32, and one byte
  // more than two blocks.
  for (int length = 0; length <= 33; ++length) {
    // One spare byte keeps the input pointer valid for length 0.
    std::vector<std::uint8_t> in(static_cast<std::size_t>(length) + 1);
    for (int i = 0; i < length; ++i) {
      // The first 16 bytes are the published plaintext block, so the first output block can be
      // compared with its known ciphertext. Later bytes are just their own index.
      in[static_cast<std::size_t>(i)] = i < 16 ? first[static_cast<std::size_t>(i)] : static_cast<std::uint8_t>(i);
    }
    AES_Cipher aes;
    ASSERT_TRUE(aes.set_encrypt_key(key.data(), 128));
    std::vector<std::uint8_t> out(static_cast<std::size_t>(AES_Cipher::encrypted_size(length)));
    // Starts at a value that no successful call gives, so a count left unwritten shows up.
    int n = -1;
    ASSERT_TRUE(aes.encrypt(in.data(), length, out.data(), &n));
    int rest = length % 16;
    // Length 20 leaves a rest of 4 and gives 20 - 4 + 16 = 32 bytes. Length 16 leaves no rest and
    // still grows to 32, because a whole block of padding is added.
    ASSERT_EQ(n, length - rest + 16) << length;
    if (length >= 16) {
      EXPECT_EQ(to_hex(out.data(), 16), "3AD77BB40D7A3660A89ECAF32466EF97");
    }
    std::vector<std::uint8_t> last = decrypt_one(out.data() + n - 16);
    for (int i = 0; i < 16; ++i) {
      // For length 20 the last block holds in[16] to in[19] and then twelve bytes of 0x0C. For
      // length 16 it is sixteen bytes of 0x10.
      std::uint8_t want = i < rest ? in[static_cast<std::size_t>(length - rest + i)]
                                   : static_cast<std::uint8_t>(16 - rest);
      EXPECT_EQ(last[static_cast<std::size_t>(i)], want) << "length " << length << " byte " << i;
    }
    ASSERT_TRUE(aes.set_decrypt_key(key.data(), 128));
    // Sized like the ciphertext and not like the input, because decrypt also writes out the
    // padding bytes.
    std::vector<std::uint8_t> back(out.size());
    int m = -1;
    ASSERT_TRUE(aes.decrypt(out.data(), n, back.data(), &m));
    ASSERT_EQ(m, length);
    EXPECT_TRUE(std::equal(in.begin(), in.begin() + length, back.begin())) << length;
  }
}

TEST(AES_Cipher, EncryptsAndDecryptsInPlace) {
  std::vector<std::uint8_t> key = from_hex(sp800_key);
  std::string text = "seventeen bytes!!";
  std::vector<std::uint8_t> buffer(text.begin(), text.end());
  // The 17 text bytes need 15 bytes of padding, so the buffer must have its full 32 bytes before
  // encrypt writes over its own input.
  buffer.resize(32);
  AES_Cipher aes;
  ASSERT_TRUE(aes.set_encrypt_key(key.data(), 128));
  int n = 0;
  ASSERT_TRUE(aes.encrypt(buffer.data(), 17, buffer.data(), &n));
  ASSERT_EQ(n, 32);
  ASSERT_TRUE(aes.set_decrypt_key(key.data(), 128));
  ASSERT_TRUE(aes.decrypt(buffer.data(), 32, buffer.data(), &n));
  // n now holds the decrypted length, 17, which cuts the padding off the buffer.
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + n), text);
}

TEST(AES_Cipher, DecryptChecksOnlyTheLastPaddingByte) {
  struct Case {
    std::uint8_t last, before_last;
    bool ok;
    int length;
  } cases[] = {
      {0x02, 0x07, true, 14},  // the byte before the last is not compared
      {0x10, 0x10, true, 0},
      {0x01, 0x00, true, 15},
      {0x11, 0x11, false, 0},
      {0x00, 0x00, false, 0},
      {0xFF, 0xFF, false, 0},
  };
  for (const auto& c : cases) {
    // 0x41 fills the bytes that play no part. The last byte alone sets the length: 0x02 gives 16 -
    // 2 = 14. Values 1 to 16 are accepted at the edges tried here, while 0x00, 0x11 and 0xFF are
    // refused.
    std::vector<std::uint8_t> plain(16, 0x41);
    plain[14] = c.before_last;
    plain[15] = c.last;
    std::vector<std::uint8_t> cipher = encrypt_one(plain);
    AES_Cipher aes;
    ASSERT_TRUE(aes.set_decrypt_key(from_hex(sp800_key).data(), 128));
    std::uint8_t out[16];
    int n = -1;
    EXPECT_EQ(aes.decrypt(cipher.data(), 16, out, &n), c.ok) << int(c.last);
    if (c.ok) {
      EXPECT_EQ(n, c.length);
    }
    // Also on failure the plaintext is there.
    EXPECT_EQ(out[15], c.last);
  }
}

TEST(AES_Cipher, RefusesBadArgumentsAndTheWrongKeyDirection) {
  std::vector<std::uint8_t> key = from_hex(sp800_key);
  std::uint8_t in[32] = {};
  std::uint8_t out[48];
  int n = 0;
  AES_Cipher aes;
  // This has to come before any key is set. The later refusals each spoil one argument, or use the
  // wrong direction, in a call that would otherwise work.
  EXPECT_FALSE(aes.encrypt(in, 16, out, &n)) << "no key yet";
  EXPECT_FALSE(aes.set_encrypt_key(key.data(), 100));
  EXPECT_FALSE(aes.set_encrypt_key(nullptr, 128));
  ASSERT_TRUE(aes.set_encrypt_key(key.data(), 128));
  EXPECT_FALSE(aes.encrypt(nullptr, 16, out, &n));
  EXPECT_FALSE(aes.encrypt(in, -1, out, &n));
  EXPECT_FALSE(aes.encrypt(in, 16, nullptr, &n));
  EXPECT_FALSE(aes.encrypt(in, 16, out, nullptr));
  EXPECT_FALSE(aes.decrypt(in, 16, out, &n)) << "key set up for encryption";
  EXPECT_FALSE(aes.decrypt_block(in, out));
  ASSERT_TRUE(aes.set_decrypt_key(key.data(), 128));
  EXPECT_FALSE(aes.encrypt(in, 16, out, &n)) << "key set up for decryption";
  EXPECT_FALSE(aes.encrypt_block(in, out));
  // 15 bytes are not whole blocks, and 0 bytes cannot hold the padding block that encrypt adds
  // even to empty input.
  EXPECT_FALSE(aes.decrypt(in, 15, out, &n));
  EXPECT_FALSE(aes.decrypt(in, 0, out, &n));
  EXPECT_FALSE(aes.decrypt(nullptr, 16, out, &n));
  EXPECT_FALSE(aes.decrypt(in, 16, nullptr, &n));
}
