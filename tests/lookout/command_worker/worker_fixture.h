// A console tree (bin/, conf/, dat/) with the command worker started on a given monitor port,
// and posting helpers that hand back each request's completion result.
#pragma once

#include "lookout/c2scomand/console_commands.h"
#include "lookout/core/app_paths.h"
#include "lookout/core/monitor_cmd_handler.h"
#include "lookout/core/monitor_settings.h"

#include "tests/lookout/support/post_request.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wire_bytes.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace workertest {

using kxtest::Bytes;

class Worker_Fixture {
 public:
  Worker_Fixture() {
    for (const char* sub : {"bin", "conf", "dat"}) std::filesystem::create_directories(tree_.path() / sub);
    init_app_paths((tree_.path() / "bin").string());
  }
  ~Worker_Fixture() {
    worker.reset();
    CMonitorSettings::destroy();
  }

  // (Re)starts the worker on the monitor port, written where the publish service keeps it.
  void start_worker(std::uint16_t port, int timeout_seconds = 1) {
    worker.reset();
    std::ofstream(tree_.path() / "conf" / "seedhost.conf") << "seedhost.monitor.port=" << port << "\r\n";
    worker = std::make_unique<CMonitorCmdHandler>(timeout_seconds);
    worker->set_seed_info_consumer([this](CmdGetSeedResp& answer) {
      if (consumer_throws) throw std::runtime_error("consumer failed");
      std::lock_guard<std::mutex> hold(lock_);
      consumed.push_back(answer.m_seeds);
    });
    worker->start();
  }

  std::future<int> post(std::uint32_t id, const Bytes& params = {}) { return kxtest::post_request(*worker, id, params); }
  // The completion result; -1 when none came within 30 seconds.
  static int result(std::future<int>& f) {
    return f.wait_for(std::chrono::seconds(30)) == std::future_status::ready ? f.get() : -1;
  }
  int run(std::uint32_t id, const Bytes& params = {}) {
    std::future<int> f = post(id, params);
    return result(f);
  }

  std::vector<std::vector<SeedInfoItem>> consumed_answers() {
    std::lock_guard<std::mutex> hold(lock_);
    return consumed;
  }

  // Parameters of requests 4 and 3's path lists: u32 count, then (u8 is_dir, string path).
  static Bytes path_params(const std::vector<std::pair<bool, std::string>>& items) {
    Bytes out = kxtest::le(items.size(), 4);
    for (const auto& [is_dir, path] : items) {
      out.push_back(is_dir ? 1 : 0);
      const Bytes counted = kxtest::counted(path);
      out.insert(out.end(), counted.begin(), counted.end());
    }
    return out;
  }

  const kxtest::Temp_Dir& tree() const { return tree_; }

  std::unique_ptr<CMonitorCmdHandler> worker;
  std::atomic<bool> consumer_throws{false};

 private:
  kxtest::Temp_Dir tree_{"console-worker"};
  std::mutex lock_;
  std::vector<std::vector<SeedInfoItem>> consumed;
};

}  // namespace workertest
