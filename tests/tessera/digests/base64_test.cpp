/*
 * Tests both forms of base64_encode, the one that fills a caller's buffer and the one that returns
 * a string, against the same expected texts.
 */
#include "tessera/core/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(Base64, EncodesRfc4648VectorsWithPadding) {
  // The inputs are strings with a length, not C strings, so that the three zero bytes count as
  // data.
  struct Case {
    std::string input;
    std::string text;
  } cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},
      {"foo", "Zm9v"},    {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xFB\xFF", 2), "+/8="},  // the two last letters of the alphabet
      {std::string("\0\0\0", 3), "AAAA"},
  };
  for (const auto& c : cases) {
    // A guard byte shows that nothing is written past the NUL.
    std::vector<char> out(base64_encoded_size(c.input.size()) + 1, '#');
    std::size_t n = base64_encode(out.data(), c.input.data(), c.input.size());
    EXPECT_EQ(n, c.text.size());
    EXPECT_EQ(std::string(out.data()), c.text);
    // The returned count leaves out the NUL: "f" gives 4, and the NUL stands at out[4].
    EXPECT_EQ(out[n], '\0');
    EXPECT_EQ(out.back(), '#');
    EXPECT_EQ(base64_encode(c.input.data(), c.input.size()), c.text);
  }
}

TEST(Base64, FortyEightBytesGiveSixtyFourCharactersAndNoPadding) {
  std::vector<unsigned char> in(48);
  // 48 bytes are 16 groups of three, giving 16 * 4 = 64 characters with nothing to pad. No line
  // break may appear either.
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<unsigned char>(i * 37);
  std::string text = base64_encode(in.data(), in.size());
  EXPECT_EQ(text.size(), 64u);
  EXPECT_EQ(text.find('='), std::string::npos);
  EXPECT_EQ(text.find('\n'), std::string::npos);
}
