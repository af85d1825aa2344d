// What the download-count tests share: a clock the test moves, a folder for the statistics
// files, reading them back, and a catalogue that records what the timers ask of it.
#pragma once

#include "tessera/hub/cid_down_times_handler.h"
#include "tessera/hub/seed_file_stat_source.h"
#include "tests/support/wait_for.h"
#include "tests/tessera/stats_support/test_app.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace down_times_test {

// 2023-11-14 22:13:20 UTC, in milliseconds.
constexpr std::int64_t start_ms = 1700000000000;

// t in local time, as the handler names its files and stamps its lines.
inline std::string local_text(std::time_t t, const char* format) {
  std::tm parts{};
  localtime_r(&t, &parts);
  char text[16];
  std::strftime(text, sizeof text, format, &parts);
  return text;
}

inline std::string date_of(std::time_t t) { return local_text(t, "%Y%m%d"); }
inline std::string hms_of(std::time_t t) { return local_text(t, "%H%M%S"); }

inline std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

using kxtest::wait_for;

class Fake_Catalogue : public Seed_File_Stat_Source {
 public:
  void query_down_times() override { ++queries; }
  void write_session_stat(int fd, bool all, bool block_scores) override {
    ++writes;
    last_all = all;
    last_block_scores = block_scores;
    const std::string line = "session-line\n";
    EXPECT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  std::atomic<int> queries{0};
  std::atomic<int> writes{0};
  bool last_all = false;
  bool last_block_scores = false;
};

}  // namespace down_times_test
