// The publish service's peak memory (VmHWM) with a catalogue of 100,000 files against the same
// service with an empty one, in one run: the real program, started as a service from an
// install tree of its own, asked by the monitor port for a scan of its publish directory as the
// console asks, and measured once it is idle (catalogue loaded, scan over, catalogue and
// play-URL files written, hubs tried on 127.0.0.1 ports where nothing listens). The catalogued
// files are sparse files of film sizes whose records describe them, so the scan looks at every
// held file without hashing one. Goal: at most 1 KB per file above the empty service.
// Then, as information, the peak of publishing as many small files from nothing.
// Usage: tessera_memory_bench [file count, default 100000] [folder, default $TMPDIR or /tmp]
//                             [--no-fresh: leave out the publishing from nothing]
// KEEP_TREE=1 leaves the install trees (records, log, database) in the folder for a look;
// MEMORY_BENCH_WRAP="heaptrack -o FILE" runs the service under a profiler (its figures are then
// the profiler's too).
#include "memory_tree.h"
#include "platform/logging/log.h"
#include "service_probe.h"
#include "tests/support/loopback_sockets.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

struct Peak {
  std::uint64_t hwm = 0;
  std::uint64_t rss = 0;
  std::uint64_t rss_file = 0;
  Service_Probe::Scan_Counts counts;
};

// One service run over a tree: start, scan, idle, memory.
Peak measure(const char* name, const std::string& folder, int files, Memory_Tree::Files state, std::uint16_t closed) {
  auto start = Clock::now();
  Memory_Tree tree(folder, files, state, closed);
  std::printf("%-10s tree of %d files made in %.1f s\n", name, state == Memory_Tree::Files::none ? 0 : files,
              seconds_since(start));
  start = Clock::now();
  Service_Probe probe(tree);
  const double started = seconds_since(start);
  start = Clock::now();
  Peak peak;
  peak.counts = probe.scan();
  const double scanned = seconds_since(start);
  probe.wait_until_idle(std::chrono::seconds(3));
  peak.hwm = probe.status_bytes("VmHWM");
  peak.rss = probe.status_bytes("VmRSS");
  peak.rss_file = probe.status_bytes("RssFile");
  std::printf("%-10s started in %.1f s, scanned in %.1f s: %u in the catalogue, %u published; peak %.1f MiB, "
              "idle %.1f MiB (%.1f MiB of it file pages)\n",
              name, started, scanned, peak.counts.in_catalogue, peak.counts.published, peak.hwm / 1048576.0,
              peak.rss / 1048576.0, peak.rss_file / 1048576.0);
  std::fflush(stdout);
  return peak;
}

}  // namespace

int main(int argc, char** argv) {
  int files = 100000;
  std::string folder = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp";
  bool fresh = true;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-fresh") == 0) fresh = false;
    else if (positional++ == 0) files = std::atoi(argv[i]);
    else folder = argv[i];
  }
  if (files <= 0) {
    std::fprintf(stderr, "usage: tessera_memory_bench [file count] [folder] [--no-fresh]\n");
    return 2;
  }
  // The service manager's library logs through log4cplus: its warnings go to standard error.
  const std::string properties = folder + "/tessera-memory-bench-" + std::to_string(::getpid()) + ".properties";
  std::ofstream(properties) << "log4cplus.rootLogger=WARN, E\nlog4cplus.appender.E=log4cplus::ConsoleAppender\n"
                               "log4cplus.appender.E.logToStdErr=true\n";
  kxlog::configure(properties);
  std::remove(properties.c_str());
  try {
    std::printf("load average at the start: %s\n", load_average().c_str());
    const kxtest::Closed_Port closed;  // every hub and server of the runs
    const Peak empty = measure("empty", folder, files, Memory_Tree::Files::none, closed.port);
    const Peak full = measure("catalogue", folder, files, Memory_Tree::Files::catalogued, closed.port);
    if (full.counts.in_catalogue != static_cast<std::uint32_t>(files)) {
      std::fprintf(stderr, "the service holds %u files of %d\n", full.counts.in_catalogue, files);
      return 1;
    }
    const double per_file = (static_cast<double>(full.hwm) - static_cast<double>(empty.hwm)) / files;
    std::printf("peak above the empty service: %.0f bytes per file at %d files (goal <= 1024): %s\n", per_file, files,
                per_file <= 1024 ? "within the goal" : "over the goal");
    std::fflush(stdout);
    if (fresh) {
      const Peak published = measure("publish", folder, files, Memory_Tree::Files::fresh, closed.port);
      std::printf("publishing %d files from nothing (information): %.0f bytes per file above the empty service\n",
                  files, (static_cast<double>(published.hwm) - static_cast<double>(empty.hwm)) / files);
    }
    std::printf("load average at the end: %s\n", load_average().c_str());
    return per_file <= 1024 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tessera_memory_bench: %s\n", e.what());
    return 1;
  }
}
