/*
 * Follows a log line from a properties file through a class logger to the text on disk, then
 * checks a missing properties file and the two kinds of assertion, one ending the process and one
 * going on.
 */
#include "platform/logging/log.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

class Sample {
 public:
  KX_CLASS_LOGGER("Sample")
  void work() { KX_LOG_INFO(class_logger(), "working on " << 42); }
};

std::string read_all(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(Logging, ConfiguredFileCarriesLoggerFileAndLine) {
  kxtest::Temp_Dir temp("kxlog");
  const fs::path dir = temp.path();
  fs::path props = dir / "log.properties";
  fs::path out = dir / "out.log";
  {
    std::ofstream p(props);
    p << "log4cplus.rootLogger=TRACE, F\n"
      << "log4cplus.appender.F=log4cplus::FileAppender\n"
      << "log4cplus.appender.F.File=" << out.string() << "\n"
      << "log4cplus.appender.F.layout=log4cplus::PatternLayout\n"
      << "log4cplus.appender.F.layout.ConversionPattern=%p %c %b:%L %m%n\n";
  }
  ASSERT_TRUE(kxlog::configure(props.string()));
  Sample().work();
  // Shut down before reading, so the check doesn't depend on when the appender writes its line
  // out.
  kxlog::shutdown();
  std::string text = read_all(out);
  // The search stops at the colon: the line number that %L adds would change with every edit
  // above.
  EXPECT_NE(text.find("INFO Sample log_test.cpp:"), std::string::npos) << text;
  EXPECT_NE(text.find("working on 42"), std::string::npos) << text;
}

TEST(Logging, MissingPropertiesFileFallsBackAndSaysSo) {
  EXPECT_FALSE(kxlog::configure("/nonexistent/log.properties"));
}

TEST(LoggingDeathTest, AssertionLogsConditionAndEndsProcess) {
  // This style runs the test program afresh for the child instead of only forking, which matters
  // once threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(KX_ASSERT(1 + 1 == 3), "1 \\+ 1 == 3");
}

TEST(Logging, LoggedAssertionGoesOn) {
  int after = 0;
  KX_ASSERT_LOG(false);
  after = 1;
  EXPECT_EQ(after, 1);
}
