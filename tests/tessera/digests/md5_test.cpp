/*
 * Tests the MD5 class against published digests, feeding it messages whole, in two pieces and byte
 * by byte. A message is a run of update calls closed by final, which the tests reach through
 * final_hex. Most tests go on using the object afterwards without calling init, so they also
 * depend on final resetting it.
 */
#include "common/md5.h"

#include "tessera/core/id_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Vector {
  const char* input;
  const char* digest;
};

// The test suite of RFC 1321.
const Vector rfc1321[] = {
    {"", "D41D8CD98F00B204E9800998ECF8427E"},
    {"a", "0CC175B9C0F1B6A831C399E269772661"},
    {"abc", "900150983CD24FB0D6963F7D28E17F72"},
    {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
    {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "D174AB98D277D9F5A5611C2C9F419D9F"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57EDF4A22BE3C955AC49DA2E2107B67A"},
};

// Closes the running message, so md5 stands at the start of a new one on return. A second call
// would give the digest of the empty message.
std::string final_hex(MD5& md5) {
  std::uint8_t digest[MD5::digest_size];
  md5.final(digest);
  return bytes_to_hex(digest, sizeof digest);
}

}  // namespace

TEST(MD5, MeetsRfcVectorsInOneUpdate) {
  MD5 md5;
  for (const auto& v : rfc1321) {
    std::string text = v.input;
    // The 62-character vector does not fit one 64-byte block with its padding: 62 + 1 + 8 is 71,
    // so final has to process two blocks.
    md5.update(text.data(), static_cast<std::uint32_t>(text.size()));
    EXPECT_EQ(final_hex(md5), v.digest) << '"' << v.input << '"';
  }
}

// The same object hashes every vector split at every point into two pieces, and at every
// point into byte-sized pieces; final must leave it ready for the next message each time.
TEST(MD5, SplitInputGivesTheSameDigest) {
  MD5 md5;
  for (const auto& v : rfc1321) {
    std::string text = v.input;
    // The cuts at 0 and at text.size() make one of the pieces empty. With the 80-character vector
    // the cuts also fall before, on and after the 64-byte block boundary.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      md5.update(text.data(), static_cast<std::uint32_t>(cut));
      md5.update(text.data() + cut, static_cast<std::uint32_t>(text.size() - cut));
      ASSERT_EQ(final_hex(md5), v.digest) << '"' << v.input << "\" cut at " << cut;
    }
    for (char c : text) md5.update(&c, 1);
    EXPECT_EQ(final_hex(md5), v.digest);
  }
}

TEST(MD5, InitDropsWhatWasHashed) {
  MD5 md5;
  md5.update("garbage", 7);
  md5.init();
  md5.update("abc", 3);
  EXPECT_EQ(final_hex(md5), "900150983CD24FB0D6963F7D28E17F72");
  std::uint8_t one_shot[MD5::digest_size];
  // The static call needs no object and must agree with init, update and final.
  MD5::digest("abc", 3, one_shot);
  EXPECT_EQ(bytes_to_hex(one_shot, 16), "900150983CD24FB0D6963F7D28E17F72");
}
