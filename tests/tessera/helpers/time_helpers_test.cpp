/*
 * Checks the time text helpers against one known moment in UTC and against the current clock. Each
 * test runs between a setup that switches the process to UTC and a teardown that restores the
 * earlier zone; the buffer sizes sit on either side of the exact length a text needs.
 */
#include "tessera/core/time_helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

namespace {

// Time texts are local time; the fixture pins the zone so that the texts are known.
class TimeTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    had_tz_ = tz != nullptr;
    // Copied before setenv, which may overwrite the storage getenv points to.
    if (had_tz_) old_tz_ = tz;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  void TearDown() override {
    if (had_tz_) ::setenv("TZ", old_tz_.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }

 private:
  bool had_tz_ = false;
  std::string old_tz_;
};

// 2009-02-13 23:31:30 UTC
constexpr std::time_t moment = 1234567890;

}  // namespace

TEST_F(TimeTexts, FormatAGivenTime) {
  // Exact fit: 8 date digits, a space, 8 time characters and the terminator make 18.
  char text[18];
  ASSERT_TRUE(now_text(text, sizeof text, moment));
  EXPECT_STREQ(text, "20090213 23:31:30");
  EXPECT_EQ(time_text_hms(moment), "233130");
}

TEST_F(TimeTexts, ZeroMeansNow) {
  char text[32];
  ASSERT_TRUE(now_text(text, sizeof text, 0));
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{8} \d\d:\d\d:\d\d)"))) << text;
  EXPECT_TRUE(std::regex_match(date_text(), std::regex(R"(20\d{6})"))) << date_text();
  EXPECT_EQ(now_ms() % 1000, 0);
  EXPECT_GT(now_ms(), std::int64_t{moment} * 1000);
}

TEST_F(TimeTexts, ShortBufferFailsAndWritesNothing) {
  char text[17];
  std::memset(text, 'x', sizeof text);
  EXPECT_FALSE(now_text(text, sizeof text, moment));
  EXPECT_EQ(std::string(text, sizeof text), std::string(17, 'x'));
  EXPECT_FALSE(now_text(nullptr, 64, moment));
}
