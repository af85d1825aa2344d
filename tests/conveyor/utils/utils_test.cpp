// Number, identifier and local-time texts.
#include "conveyor/utils/utils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

TEST(Utils, NumbersAndHexadecimalTexts) {
  EXPECT_EQ(to_decimal(std::uint8_t{0}), "0");
  EXPECT_EQ(to_decimal(std::uint8_t{255}), "255");
  EXPECT_EQ(to_decimal(std::uint32_t{4294967295u}), "4294967295");
  EXPECT_EQ(to_decimal(std::uint64_t{18446744073709551615ull}), "18446744073709551615");

  EXPECT_EQ(byte_to_hex(10), "0A");
  EXPECT_EQ(byte_to_hex(255), "FF");
  // The leading zero byte shows that the length argument sets the end, not a terminator, and that
  // small values keep both digits.
  const unsigned char bytes[] = {0x00, 0x1A, 0x2B, 0xFF};
  EXPECT_EQ(bytes_to_hex(bytes, 4), "001A2BFF");
  EXPECT_EQ(bytes_to_hex(bytes, 0), "");

  std::string zeros(20, '\0');
  EXPECT_EQ(cid_to_hex(zeros.data()), std::string(40, '0'));
  EXPECT_EQ(printable_cid(zeros), std::string(40, '0'));
  // One byte short of the 20 of an identifier, the text comes back unchanged.
  EXPECT_EQ(printable_cid(std::string(19, 'a')), std::string(19, 'a'));
}

TEST(Utils, HexToCidDecodesEveryCharacterOnItsOwn) {
  // The text must have exactly 40 characters, so 39 and 41 give an empty result. A character that
  // is no hexadecimal digit counts as 0: "zz" becomes one zero byte.
  struct Case {
    std::string text;
    std::string cid;
  } cases[] = {
      {"zz" + std::string(38, '0'), std::string(20, '\0')},
      {std::string(39, '0'), ""},
      {std::string(41, '0'), ""},
      {"aBcDeF" + std::string(34, 'f'), "\xAB\xCD\xEF" + std::string(17, '\xFF')},
  };
  for (const Case& c : cases) EXPECT_EQ(hex_to_cid(c.text), c.cid) << c.text;
  // The first eight bytes use each of the sixteen digits once.
  std::string id = "\x01\x23\x45\x67\x89\xAB\xCD\xEF" + std::string(12, '\x5A');
  EXPECT_EQ(hex_to_cid(printable_cid(id)), id);
}

TEST(Utils, StampsUseTheLocalTimeZone) {
  const char* former = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer from getenv; afterwards former only tells
  // whether the variable was set.
  std::string saved = former ? former : "";
  ::setenv("TZ", "CST-8", 1);  // China Standard Time, no tz database needed
  ::tzset();
  // 1704418205 is 34205 seconds after local midnight, which is 9 h 30 min 5 s.
  struct Case {
    std::time_t time;
    const char* hms;
    const char* ymd;
  } cases[] = {
      {1704384000, "000000", "20240105"},  // local midnight, 5 January 2024 (UTC 16:00 the day before)
      {1704418205, "093005", "20240105"},
      {1704383999, "235959", "20240104"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(time_stamp_hms(c.time), c.hms) << c.time;
    EXPECT_EQ(date_stamp_ymd(c.time), c.ymd) << c.time;
  }
  // An unset variable is unset again rather than left empty, so later tests see the zone they
  // started with.
  if (former) ::setenv("TZ", saved.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}
