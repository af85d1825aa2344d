// The console's GUI-free start and shutdown, for the window layer (and for headless runs).
//
//   console_core::start(options);      // before the main window exists
//   ... window registers its UiSink (ui_sink::set), posts to console_core::worker(), starts the
//   ... poller after each publish or cancel request (console_core::start_publish_poller) ...
//   console_core::shutdown();          // while the windows still exist, then clear the sink
//                                      // (ui_sink::clear) and destroy them
//
// start, in this order: service_running cleared; logging from ../conf/log4c_monitor.properties;
// the crash reporter; the settings store (../dat/monitor.dat) and its first-run defaults; the
// publish-path manager and the seed-file manager; the command worker's thread; the INFO line
// "qumaPath=..." on "global"; the daily referral totals (invokeDBStatRef). The poller is made but
// not started: the movie page starts it when it opens.
//
// shutdown, in this order: the poller and the recount thread are stopped and joined; the worker
// is stopped (a running request ends at once, failed: its exchange with the publish service is
// cut short, a service start or stop is no longer waited for; queued ones are dropped without
// completion); the settings store goes (it saves); then the seed-file manager and the
// publish-path manager. A poll in hand of the poller is finished first (each of its steps waits
// at most the poller's time-out). Once it returns no thread of the core runs and no completion
// or sink call comes.
//
// The window's UiSink::sync_seed_file_info is expected to call
// CSeedFileManager::instance().request_seed_info() (the poller calls it when publishing ends).
//
// All of it is called from one thread (the GUI thread).
#pragma once

#include <chrono>
#include <string>

class CMonitorCmdHandler;

struct Console_Start_Options {
  // The program folder (where "../conf", "../dat" are found). Empty: this program's own folder,
  // which then also becomes the working directory.
  std::string bin_path;
  bool configure_logging = true;
  bool load_crash_reporter = true;
  int worker_timeout_seconds = 20;  // connect, send and read of the command worker
  int poller_timeout_seconds = 5;   // connect, send and read of the publish-progress poller
  std::chrono::milliseconds poll_interval{500};
  std::string daemon_service = "QUMADaemonService";
};

namespace console_core {

// False when the core runs already or the program folder cannot be found.
bool start(const Console_Start_Options& options = {});
// Nothing when the core does not run.
void shutdown();
bool running();

// The command worker; only between start and shutdown.
CMonitorCmdHandler& worker();

// Starts a run of the publish-progress poller; false (nothing changes) while a run is alive or
// the core does not run.
bool start_publish_poller();
// True while no poller run is alive: the console's meaning of "no publish in progress".
bool publish_idle();

}  // namespace console_core
