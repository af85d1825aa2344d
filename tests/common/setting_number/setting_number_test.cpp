/*
 * Checks the parsing of setting texts by feeding tables of good and bad input to the decimal and
 * the hexadecimal parser, where a refused text gives an empty optional and not a substitute
 * number. The last test covers the record that lets a caller warn just once about the same bad
 * value.
 */
#include "common/setting_number.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct Number_Case {
  std::string text;
  std::optional<std::int64_t> expected;
};

TEST(SettingNumber, TakesOnlyAWholeDecimalNumberInRange) {
  const Number_Case cases[] = {
      {"7352", 7352},   {"1", 1},          {"65535", 65535},     {"-1", std::nullopt},
      {"0", std::nullopt}, {"65536", std::nullopt}, {"+7353", std::nullopt}, {"7353 # test", std::nullopt},
      {"80x", std::nullopt}, {"", std::nullopt},      {" 80", std::nullopt},  {"0x50", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_setting_number(c.text, 1, 65535), c.expected) << "text '" << c.text << "'";
  }
  // A minus sign is accepted when the range allows it, so "-1" in the table above fails only
  // because it lies below 1.
  EXPECT_EQ(parse_setting_number("-5", -10, 10), -5);
}

// The limit counts digits, not size: "000000010" is only 16 but has nine digits, so it is refused.
TEST(SettingNumber, TakesOnlyOneToEightHexadecimalDigits) {
  struct Dword_Case {
    std::string text;
    std::optional<std::uint32_t> expected;
  } cases[] = {
      {"00001f90", 0x1f90}, {"1F90", 0x1f90},          {"0", 0},               {"ffffffff", 0xffffffffu},
      {"", std::nullopt},   {"1f91x", std::nullopt},   {"0x10", std::nullopt}, {"+10", std::nullopt},
      {"-1", std::nullopt}, {" 10", std::nullopt},     {"10 ", std::nullopt},  {"000000010", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_setting_dword(c.text), c.expected) << "text '" << c.text << "'";
  }
}

TEST(SettingNumber, WarnsOncePerKeyAndText) {
  Setting_Warnings warnings;
  EXPECT_TRUE(warnings.first("a.port", "x"));
  EXPECT_FALSE(warnings.first("a.port", "x"));
  EXPECT_TRUE(warnings.first("a.port", "y"));
  EXPECT_TRUE(warnings.first("b.port", "x"));
}

}  // namespace
