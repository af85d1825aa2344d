// Times the console's seed-information request (request 8: connect, send, read the answer
// frame, decode every record, hand them on) with 25,000 and then 100,000 published files
// served by a scripted monitor port on 127.0.0.1. The reference is the smaller run itself:
// four times the files should take about four times as long (at most five), so the ratio
// shows whether reading and decoding stay linear. Prints the process's peak memory too.
#include "lookout/c2scomand/console_commands.h"
#include "lookout/core/app_paths.h"
#include "lookout/core/monitor_cmd_handler.h"
#include "tests/peers/c2s/fake_monitor_server.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

namespace {

using kxtest::Bytes;

void append(Bytes& out, const Bytes& part) { out.insert(out.end(), part.begin(), part.end()); }

// The payload of an answer listing `files` records with paths and URLs of realistic length.
Bytes seed_answer(std::size_t files) {
  Bytes out = kxtest::concat({kxtest::le(0, 2), kxtest::le(files, 4)});
  out.reserve(files * 220);
  for (std::size_t i = 0; i < files; ++i) {
    const std::string path = "/srv/media/collection-" + std::to_string(i / 500) + "/episode-" + std::to_string(i) + ".rmvb";
    append(out, kxtest::counted(path));
    append(out, kxtest::le(700u * 1024 * 1024 + i, 8));
    append(out, kxtest::le(450, 4));
    append(out, kxtest::le(i % 2, 4));
    append(out, kxtest::counted("http://203.0.113.7:8080" + path.substr(0, 40) + "?cid=0123456789ABCDEF0123456789ABCDEF01234567"));
    for (int a = 0; a < 4; ++a) append(out, kxtest::counted(a == 0 ? "http://ads.example/buffer.swf" : ""));
  }
  return out;
}

long peak_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Best of three runs of request 8, in seconds.
double time_request(std::size_t files, const std::filesystem::path& tree) {
  const Bytes payload = seed_answer(files);
  c2speer::Fake_Monitor_Server server([&](const c2speer::Request_Frame&) { return c2speer::answer(132, payload); });
  std::ofstream(tree / "conf" / "seedhost.conf") << "seedhost.monitor.port=" << server.port() << "\n";
  std::atomic<std::size_t> seen{0};
  CMonitorCmdHandler worker(20);
  worker.set_seed_info_consumer([&](CmdGetSeedResp& answer) { seen = answer.m_seeds.size(); });
  worker.start();
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    auto request = std::make_unique<Request>(8, 1);
    request->param.data()[0] = 1;  // all files
    auto done = std::make_shared<std::promise<int>>();
    request->completion.add([done](int result) { done->set_value(result); });
    std::future<int> result = done->get_future();
    const auto start = std::chrono::steady_clock::now();
    worker.push(std::move(request));
    const int outcome = result.get();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (outcome != 0 || seen != files) {
      std::fprintf(stderr, "request 8 failed (result %d, %zu records)\n", outcome, seen.load());
      std::exit(1);
    }
    best = std::min(best, seconds);
  }
  worker.stop();
  std::printf("%7zu files: %8.3f s (answer %zu bytes), peak memory so far %ld KiB\n", files, best,
              payload.size() + 6, peak_kib());
  return best;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/seed-sync-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path tree = pattern;
  for (const char* sub : {"bin", "conf", "dat"}) std::filesystem::create_directories(tree / sub);
  init_app_paths((tree / "bin").string());

  // One untimed round first: the allocator's first growth of the heap (page faults on fresh
  // memory) would otherwise fall on whichever size is timed first.
  std::printf("warm-up:\n");
  time_request(100000, tree);
  const double small = time_request(25000, tree);
  const double large = time_request(100000, tree);
  const double ratio = large / small;
  std::printf("ratio 100,000 / 25,000 files: %.2f (linear: 4, limit 5) %s\n", ratio, ratio <= 5.0 ? "ok" : "TOO SLOW");
  std::filesystem::remove_all(tree);
  return ratio <= 5.0 ? 0 : 2;
}
