// The buffered rolling file appender, configured from a properties file as the programs do: no
// line lost at shutdown, lines in the file soon without one or when asked, files rolled at
// their size.
#include "platform/logging/log.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class Buffered_Log : public ::testing::Test {
 protected:
  // Configures the root logger to the appender with extra properties lines.
  void configure(const std::string& extra = "") {
    std::ofstream p(dir.file("log.properties"));
    p << "log4cplus.rootLogger=INFO, B\n"
      << "log4cplus.appender.B=kxlog::Buffered_File_Appender\n"
      << "log4cplus.appender.B.File=" << log_file << "\n"
      << "log4cplus.appender.B.layout=log4cplus::PatternLayout\n"
      << "log4cplus.appender.B.layout.ConversionPattern=%m%n\n"
      << extra;
    p.close();
    ASSERT_TRUE(kxlog::configure(dir.file("log.properties")));
  }
  void TearDown() override { kxlog::shutdown(); }
  static std::vector<std::string> lines_of(const std::string& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Line i: its number and padding, so that lines can be counted and ordered.
  static std::string text(int i) { return "line " + std::to_string(i) + " " + std::string(100, 'x'); }

  kxtest::Temp_Dir dir{"kxlog-buffered"};
  std::string log_file = dir.file("out.log");
  log4cplus::Logger logger = kxlog::get("Buffered");
};

}  // namespace

TEST_F(Buffered_Log, EveryLineIsInTheFileAfterShutdownAndSoonWithoutIt) {
  configure("log4cplus.appender.B.FlushMilliseconds=50\n");
  KX_LOG_INFO(logger, text(0));
  // No shutdown yet: the flush timer writes it.
  EXPECT_TRUE(kxtest::wait_for([&] { return lines_of(log_file).size() == 1; }, std::chrono::seconds(20)));
  constexpr int n = 20000;
  for (int i = 1; i < n; ++i) KX_LOG_INFO(logger, text(i));
  kxlog::shutdown();
  const auto lines = lines_of(log_file);
  ASSERT_EQ(lines.size(), std::size_t{n});
  for (int i = 0; i < n; i += 997) EXPECT_EQ(lines[i], text(i));
  EXPECT_EQ(lines.back(), text(n - 1));
}

TEST_F(Buffered_Log, AFlushWritesWhatIsBufferedAndLoggingGoesOn) {
  configure("log4cplus.appender.B.FlushMilliseconds=600000\n");
  KX_LOG_INFO(logger, text(0));
  EXPECT_TRUE(lines_of(log_file).empty());  // held in the buffer
  kxlog::flush();
  EXPECT_EQ(lines_of(log_file), std::vector<std::string>{text(0)});
  KX_LOG_INFO(logger, text(1));
  kxlog::flush();
  EXPECT_EQ(lines_of(log_file), (std::vector<std::string>{text(0), text(1)}));
}

TEST_F(Buffered_Log, FilesRollAtTheirSizeCountingWhatTheFileHeldBefore) {
  // 150 KB already there; the smallest size log4cplus allows is 200 KB.
  std::ofstream(log_file) << std::string(150 * 1024 - 1, 'o') << "\n";
  configure("log4cplus.appender.B.MaxFileSize=200KB\nlog4cplus.appender.B.MaxBackupIndex=3\n"
            "log4cplus.appender.B.Append=true\n");
  constexpr int n = 4000;  // about 430 KB
  for (int i = 0; i < n; ++i) KX_LOG_INFO(logger, text(i));
  kxlog::shutdown();
  ASSERT_TRUE(fs::exists(log_file + ".2"));
  EXPECT_FALSE(fs::exists(log_file + ".3"));
  std::vector<std::string> all;
  for (const std::string& f : {log_file + ".2", log_file + ".1", log_file}) {
    // Rolled as soon as a file passed its size, the old content counted.
    EXPECT_LE(fs::file_size(f), 200u * 1024 + text(0).size() + 1) << f;
    const auto lines = lines_of(f);
    all.insert(all.end(), lines.begin(), lines.end());
  }
  // The old content first, then every line in order.
  ASSERT_EQ(all.size(), std::size_t{n + 1});
  EXPECT_EQ(all[0].size(), 150u * 1024 - 1);
  for (int i = 0; i < n; ++i) ASSERT_EQ(all[i + 1], text(i));
}
