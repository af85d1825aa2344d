// A service program for the tests. Its service name is the name it was started under (the
// tests install it through a link named after the service); beside the link it reads
// NAME.script (key=value) and appends what happens to NAME.events:
//   start_checkpoints=N   start-pending reports with check points 1..N (default 2)
//   wait_hint=MS          wait hint of the pending reports (default 5000)
//   hold_start=1          stays start pending until the file NAME.go exists
//   hold_stop=1           stays stop pending until the file NAME.release exists
//   hold_control=1        its handler returns from a stop only once the file NAME.answer exists
//   accept=BITS           controls accepted while running (default 7)
//   exit_code=N, specific_exit_code=N   reported with the stopped state
//   spawn_child=1         starts a long-running child program once running
//   no_handler=1          returns from its main function without registering a handler
//   die_after_ms=MS       once running, ends its process after MS without a stopped report
#include "platform/service/key_value_file.h"
#include "platform/service/service_dispatcher.h"

#include <dirent.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#endif

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::string base;  // folder of the program link + "/" + service name
std::string name;
svc::Key_Value_File script;

uint32_t setting(const char* key, uint32_t fallback) {
  uint32_t value = fallback;
  std::string error;
  if (script.has(key)) script.get_number(key, value, error);
  return value;
}

void event(const std::string& line) {
  std::ofstream(base + ".events", std::ios::app) << line << "\n";
}

void wait_for_file(const std::string& path) {
  while (::access(path.c_str(), F_OK) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

std::string open_descriptors() {
  std::string list;
  DIR* dir = ::opendir("/proc/self/fd");
  int own = ::dirfd(dir);
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.' || std::atoi(e->d_name) == own) continue;
    list += std::string(" ") + e->d_name;
  }
  ::closedir(dir);
  return list;
}

svc::Service_Status_Handle handle = nullptr;
std::mutex mutex;
std::condition_variable stop_requested_cv;
bool stop_requested = false;

void report(uint32_t state, uint32_t check_point, uint32_t accepted = 0, uint32_t exit_code = 0,
            uint32_t specific = 0) {
  svc::Service_Status s{svc::SERVICE_WIN32_OWN_PROCESS, state, accepted, exit_code, specific, check_point,
                        state == svc::SERVICE_START_PENDING || state == svc::SERVICE_STOP_PENDING
                            ? setting("wait_hint", 5000)
                            : 0};
  if (!svc::set_service_status(handle, s)) event("report failed " + std::to_string(svc::get_last_error()));
}

void handler(uint32_t control) {
  event("control " + std::to_string(control));
  uint32_t accepted = setting("accept", 7);
  switch (control) {
    case svc::SERVICE_CONTROL_STOP:
    case svc::SERVICE_CONTROL_SHUTDOWN: {
      if (setting("hold_control", 0) != 0) wait_for_file(base + ".answer");
      report(svc::SERVICE_STOP_PENDING, 1);
      std::lock_guard<std::mutex> lock(mutex);
      stop_requested = true;
      stop_requested_cv.notify_all();
      break;
    }
    case svc::SERVICE_CONTROL_PAUSE: report(svc::SERVICE_PAUSED, 0, accepted); break;
    case svc::SERVICE_CONTROL_CONTINUE: report(svc::SERVICE_RUNNING, 0, accepted); break;
    default: break;
  }
}

void service_main(int argc, char** argv) {
  event("main " + std::string(argc == 1 ? argv[0] : "?"));
  if (setting("no_handler", 0) != 0) return;
  handle = svc::register_service_ctrl_handler(name, handler);
  for (uint32_t cp = 1; cp <= setting("start_checkpoints", 2); ++cp) report(svc::SERVICE_START_PENDING, cp);
  if (setting("hold_start", 0) != 0) wait_for_file(base + ".go");
  report(svc::SERVICE_RUNNING, 0, setting("accept", 7));
  if (setting("spawn_child", 0) != 0) {
    pid_t child = ::fork();
    if (child == 0) {
      ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    event("child " + std::to_string(child));
  }
  if (const uint32_t die_after = setting("die_after_ms", 0); die_after != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(die_after));
    event("dying");
    ::_exit(1);
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    stop_requested_cv.wait(lock, [] { return stop_requested; });
  }
  report(svc::SERVICE_STOP_PENDING, 2);
  if (setting("hold_stop", 0) != 0) wait_for_file(base + ".release");
  report(svc::SERVICE_STOPPED, 0, 0, setting("exit_code", 0), setting("specific_exit_code", 0));
  event("stopped");
}

}  // namespace

int main(int, char** argv) {
  base = argv[0];
  name = base.substr(base.rfind('/') + 1);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Standard error is /dev/null in a service: sanitizer reports go beside the program, where
  // the tests look for them.
  std::string report_path = base + ".sanitizer";
  __sanitizer_set_report_path(report_path.c_str());
#endif
  std::string text;
  std::string error;
  int err = 0;
  if (svc::read_small_file(base + ".script", 4096, text, err)) script.parse(text, error);
  event("start pid " + std::to_string(::getpid()) + " sid " + std::to_string(::getsid(0)) + " fds" +
        open_descriptors());
  if (!svc::start_service_ctrl_dispatcher({name, service_main})) {
    std::cerr << "dispatcher failed: " << svc::last_error_message() << "\n";
    event("dispatcher failed " + std::to_string(svc::get_last_error()));
    return 3;
  }
  event("dispatcher returned");
  return 0;
}
