/*
 * Owns the console's background parts as one Core object, whose presence is also the running flag.
 * start builds the Core in a local variable, wires the seed manager and the poller to the worker,
 * and puts it in place once the worker's thread is started. shutdown takes the Core out first,
 * then stops the threads, destroys the singletons and last frees the worker and poller. Nothing
 * here locks, so the calls must come from one thread.
 */
#include "lookout/app/console_core.h"

#include "common/crash_loader/crash_loader.h"
#include "lookout/core/app_paths.h"
#include "lookout/core/console_utility.h"
#include "lookout/core/monitor_cmd_handler.h"
#include "lookout/core/monitor_settings.h"
#include "lookout/core/seed_file_manager.h"
#include "lookout/core/server_info.h"
#include "lookout/core/update_publish_state_thread.h"
#include "lookout/paths/publish_path_manager.h"
#include "lookout/sqlite/quma_sql.h"
#include "platform/logging/log.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace {

constexpr const char* k_program_title = "TovrinQUMA服务器 0.87Beta";

struct Core {
  CPublishPathManager* paths = nullptr;  // process-wide, destroyed by shutdown
  std::unique_ptr<CMonitorCmdHandler> worker;
  // Declared after the worker so that it is destroyed before it: its endpoint callback holds a
  // reference to the worker.
  std::unique_ptr<CUpdatePublishStateThread> poller;
};

std::unique_ptr<Core>& core() {
  static std::unique_ptr<Core> instance;
  return instance;
}

log4cplus::Logger& global_logger() {
  static log4cplus::Logger logger = kxlog::get("global");
  return logger;
}

void load_crash_reporter() {
  std::uint16_t v[4] = {0, 0, 0, 0};
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) get_file_version(program.string(), v[0], v[1], v[2], v[3]);
  char version[32];
  std::snprintf(version, sizeof version, "%d.%d.%d.%d", v[0], v[1], v[2], v[3]);
  kxcrash::load_crash_reporter({k_program_title, version, "", "", false});
}

}  // namespace

bool console_core::start(const Console_Start_Options& options) {
  if (core()) return false;
  if (options.bin_path.empty()) {
    if (!init_app_paths_from_executable()) return false;
    // Only the automatic case moves the working directory; with a given bin_path it stays as the
    // caller set it.
    if (::chdir(app_paths().binPath.c_str()) != 0) return false;
  } else {
    init_app_paths(options.bin_path);
  }
  server_info().service_running = 0;
  if (options.configure_logging) kxlog::configure(app_file("../conf/log4c_monitor.properties"));
  if (options.load_crash_reporter) load_crash_reporter();

  CMonitorSettings::instance();
  InitDefaultSettings();
  CPublishPathManager& paths = CPublishPathManager::instance();
  CSeedFileManager& seeds = CSeedFileManager::instance();

  auto started = std::make_unique<Core>();
  started->paths = &paths;
  started->worker = std::make_unique<CMonitorCmdHandler>(options.worker_timeout_seconds, options.daemon_service);
  seeds.attach_worker(*started->worker);
  // Refers to the object on the heap, not to the pointer, so the callback's reference survives the
  // move of started into core().
  CMonitorCmdHandler& worker = *started->worker;
  started->poller = std::make_unique<CUpdatePublishStateThread>(
      [&worker] { return worker.monitor_endpoint(); },
      [](const std::string& path) {
        // The manager is looked up on each call and may be null, in which case the path is
        // dropped.
        if (CSeedFileManager* manager = CSeedFileManager::existing()) manager->update_seed_file_info(path);
      },
      options.poller_timeout_seconds, options.poll_interval);
  started->worker->start();
  core() = std::move(started);

  const AppPaths& app = app_paths();
  KX_LOG_INFO(global_logger(), "qumaPath=" << app.basePath << ", binPath=" << app.binPath
                                           << ", exportFile=" << app.exportFile);
  invokeDBStatRef();
  return true;
}

void console_core::shutdown() {
  // From here running() is false, worker() throws and the poller cannot be restarted, even while
  // the threads are still ending. A second shutdown finds null and returns.
  std::unique_ptr<Core> ending = std::move(core());
  if (!ending) return;
  // The threads that call into the worker, the managers and the window go first.
  ending->poller->stop();
  ending->paths->stop_recount();
  ending->worker->stop();
  CMonitorSettings::destroy();
  CSeedFileManager::destroy();
  CPublishPathManager::destroy();
  // The worker object must outlast the seed-file manager, which was attached to it in start, so it
  // is freed only after that manager is destroyed.
  ending.reset();
}

bool console_core::running() { return core() != nullptr; }

CMonitorCmdHandler& console_core::worker() {
  if (!core()) throw std::logic_error("the console core does not run");
  return *core()->worker;
}

bool console_core::start_publish_poller() {
  if (!core() || !core()->poller->is_finished()) return false;
  try {
    return core()->poller->start();
  } catch (const std::logic_error&) {
    return false;  // its previous run was still ending
  }
}

// Without a core no run can be alive, so the answer is true.
bool console_core::publish_idle() { return !core() || core()->poller->is_finished(); }
