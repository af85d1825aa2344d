/*
 * Tests the conversions between numbers, bytes and their texts. The digit functions are checked
 * first, then the 20-byte ids in both directions, then hex_to_bytes with its limits. Table rows
 * hold the input beside the expected result, mostly on both sides of a limit.
 */
#include "tessera/core/id_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

TEST(NumberTexts, SizeToTextStepsAtTheHundreds) {
  // A unit is kept until its count reaches 102400, and division drops the remainder. So 102400
  // bytes become 100K, while 104857599 / 1024 is cut to 102399K; one byte more makes 102400K,
  // shown as 100M. G is the last step, however large the size.
  struct Case {
    std::uint64_t size;
    const char* text;
  } cases[] = {
      {0, "0"},
      {102399, "102399"},
      {102400, "100K"},
      {104857599, "102399K"},
      {104857600, "100M"},
      {107374182399ULL, "102399M"},
      {107374182400ULL, "100G"},
      {0xFFFFFFFFFFFFFFFFULL, "17179869183G"},
  };
  for (const auto& c : cases) EXPECT_EQ(size_to_text(c.size), c.text) << c.size;
  // Written as a subtraction because 2147483648 does not fit an int, so the smallest int has no
  // direct literal.
  EXPECT_EQ(int_to_string(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(ulong_to_string(4294967295u), "4294967295");
  EXPECT_EQ(u64_to_string(18446744073709551615ULL), "18446744073709551615");
}

TEST(HexIds, DigitValues) {
  // hex_digit_value gives 0 for a character that is no hex digit, the same as for '0'. Only
  // digit36_value tells them apart, with -1.
  struct Case {
    char c;
    int hex, base36;
  } cases[] = {
      {'0', 0, 0},   {'9', 9, 9},    {'a', 10, 10}, {'F', 15, 15}, {'g', 0, 16},
      {'Z', 0, 35},  {'z', 0, 35},   {'-', 0, -1},  {' ', 0, -1},  {'\xC3', 0, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex_digit_value(c.c), c.hex) << c.c;
    EXPECT_EQ(digit36_value(c.c), c.base36) << c.c;
  }
  char two[2];
  ASSERT_TRUE(byte_to_hex(0xA5, two));
  // byte_to_hex fills two characters and no NUL, so the length must be given.
  EXPECT_EQ(std::string(two, 2), "A5");
  EXPECT_FALSE(byte_to_hex(0xA5, nullptr));
}

TEST(HexIds, TwentyByteIdsRoundTripInUpperCase) {
  std::uint8_t id[id_size];
  // The cast wraps the last value: 19 * 13 + 15 = 262 becomes 0x06, the end of the text below.
  for (std::size_t i = 0; i < id_size; ++i) id[i] = static_cast<std::uint8_t>(i * 13 + 0x0F);
  std::string hex = id_to_hex40(id);
  ASSERT_EQ(hex, "0F1C293643505D6A7784919EABB8C5D2DFECF906");
  std::uint8_t back[id_size];
  hex40_to_id(hex.c_str(), back);
  EXPECT_EQ(std::memcmp(id, back, id_size), 0);
  std::string lower = "0f1c293643505d6a7784919eabb8c5d2dfecf906";
  hex40_to_id(lower.c_str(), back);
  EXPECT_EQ(std::memcmp(id, back, id_size), 0);

  EXPECT_EQ(cid_to_hex(std::string(reinterpret_cast<char*>(id), id_size)), hex);
  EXPECT_EQ(cid_to_hex(hex), hex) << "a 40-character text stays as it is";
  EXPECT_EQ(cid_to_hex("short"), "short");
  EXPECT_EQ(bytes_to_hex(id, 0), "");
  EXPECT_EQ(bytes_to_hex(id, -1), "");
  EXPECT_EQ(bytes_to_hex(nullptr, 4), "");
}

TEST(HexIds, HexToBytes) {
  struct Case {
    std::string text;
    std::size_t room;
    bool ok;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"00FFa5", 3, true, {0x00, 0xFF, 0xA5}},
      {"0g", 1, true, {0x10}},  // letters beyond f keep their base-36 value, truncated
      {"zz", 1, true, {0x33}},  // (35 << 4 | 35) & 0xFF
      {"", 0, true, {}},
      {"abc", 2, false, {}},    // odd length
      {"0-", 1, false, {}},     // punctuation
      {"0011", 1, false, {}},   // too little room
  };
  for (const auto& c : cases) {
    std::uint8_t out[8] = {};
    // n carries the room in and the count out. A refused text must bring it down to 0.
    std::size_t n = c.room;
    EXPECT_EQ(hex_to_bytes(c.text, out, &n), c.ok) << c.text;
    // Stops here on a wrong count, because the next line uses n as the end of a range in out.
    ASSERT_EQ(n, c.bytes.size()) << c.text;
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + n), c.bytes) << c.text;
  }
  std::size_t n = 4;
  EXPECT_FALSE(hex_to_bytes("00", nullptr, &n));
  EXPECT_EQ(n, 0u);
}
