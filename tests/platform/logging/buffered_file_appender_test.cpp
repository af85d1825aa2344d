// The buffered log file: what a normal end of the program finds in it (every line, in order),
// that an ERROR line and those before it are in the file when the call returns, and that lines
// reach the file of a program that goes on running without anything else happening.
#include "platform/logging/buffered_file_appender.h"
#include "platform/logging/log.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

class Buffered_Log : public ::testing::Test {
 protected:
  void SetUp() override { configure("20MB"); }
  void TearDown() override { kxlog::shutdown(); }

  void configure(const std::string& max_file_size) {
    std::ofstream p(props_);
    p << "log4cplus.rootLogger=INFO, F\n"
      << "log4cplus.appender.F=kxlog::BufferedRollingFileAppender\n"
      << "log4cplus.appender.F.File=" << out_.string() << "\n"
      << "log4cplus.appender.F.MaxFileSize=" << max_file_size << "\n"
      << "log4cplus.appender.F.MaxBackupIndex=10\n"
      << "log4cplus.appender.F.Append=true\n"
      << "log4cplus.appender.F.BufferSize=65536\n"
      << "log4cplus.appender.F.layout=log4cplus::PatternLayout\n"
      << "log4cplus.appender.F.layout.ConversionPattern=%p %m%n\n";
    p.close();
    ASSERT_TRUE(kxlog::configure(props_.string()));
  }

  std::string text(const std::string& suffix = "") const {
    std::ifstream in(out_.string() + suffix);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  kxtest::Temp_Dir temp_{"kxlog-buffered"};
  fs::path props_ = temp_.path() / "log.properties";
  fs::path out_ = temp_.path() / "out.log";
  log4cplus::Logger logger_ = kxlog::get("Buffered");
};

}  // namespace

TEST_F(Buffered_Log, AnErrorIsInTheFileWithEveryLineBeforeIt) {
  KX_LOG_INFO(logger_, "first");
  KX_LOG_WARN(logger_, "warned");
  KX_LOG_ERROR(logger_, "failed");
  EXPECT_EQ(text(), "INFO first\nWARN warned\nERROR failed\n");
}

TEST_F(Buffered_Log, LinesReachTheFileOfARunningProgram) {
  KX_LOG_INFO(logger_, "quiet afterwards");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (text().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(text(), "INFO quiet afterwards\n");
}

TEST_F(Buffered_Log, ANormalEndLosesNoLine) {
  constexpr int lines = 20000;  // several buffers full
  std::thread other([this] {
    for (int i = 0; i < lines; ++i) KX_LOG_INFO(logger_, "other " << i);
  });
  for (int i = 0; i < lines; ++i) KX_LOG_INFO(logger_, "main " << i);
  other.join();
  kxlog::shutdown();
  std::istringstream in(text());
  int next_main = 0;
  int next_other = 0;
  for (std::string line; std::getline(in, line);) {
    if (line == "INFO main " + std::to_string(next_main)) {
      ++next_main;
    } else if (line == "INFO other " + std::to_string(next_other)) {
      ++next_other;
    } else {
      ADD_FAILURE() << "out of order or torn: " << line;
      break;
    }
  }
  EXPECT_EQ(next_main, lines);
  EXPECT_EQ(next_other, lines);
}

TEST_F(Buffered_Log, AFlushWritesWhatIsHeldAndLoggingGoesOn) {
  KX_LOG_INFO(logger_, "one");
  kxlog::flush();
  EXPECT_EQ(text(), "INFO one\n");
  KX_LOG_INFO(logger_, "two");
  kxlog::flush();
  EXPECT_EQ(text(), "INFO one\nINFO two\n");
}

// The file rolls over as soon as it passes its size, what it held before the program began
// counted, and no line is lost or reordered across the files.
TEST_F(Buffered_Log, TheFileRollsOverAtItsSizeCountingWhatItHeldBefore) {
  kxlog::shutdown();
  std::ofstream(out_) << std::string(150 * 1024 - 1, 'o') << "\n";  // 150 KB already there
  configure("200KB");                                                  // log4cplus's least
  const std::string padding(90, '.');
  constexpr int lines = 5000;  // about 500 KB
  for (int i = 0; i < lines; ++i) KX_LOG_INFO(logger_, i << padding);
  kxlog::shutdown();
  std::string all;
  for (int backup = 10; backup >= 1; --backup) {
    const std::string suffix = "." + std::to_string(backup);
    if (!fs::exists(out_.string() + suffix)) continue;
    EXPECT_LE(fs::file_size(out_.string() + suffix), 200u * 1024 + 100) << suffix;
    all += text(suffix);
  }
  EXPECT_TRUE(fs::exists(out_.string() + ".2"));
  all += text();
  std::istringstream in(all);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, std::string(150 * 1024 - 1, 'o'));
  int next = 0;
  while (std::getline(in, line) && line == "INFO " + std::to_string(next) + padding) ++next;
  EXPECT_EQ(next, lines);
}
