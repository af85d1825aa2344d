#include "platform/service/svcctl/supervisor.h"

#include "platform/service/file_lock.h"
#include "platform/service/svcctl/svcctl_commands.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace svcctl {

namespace {

// How often the automatic services are looked at.
constexpr long supervision_round_ms = 1000;

using Clock = std::chrono::steady_clock;

// A service that ends again within a minute of being started again waits before the next start,
// twice as long each time up to a minute: a program that cannot run (a broken setting, a full
// disk) would otherwise be started, and leave its crash report, every second for as long as
// nobody looks. One that ran for a minute is started again at once next time.
constexpr std::chrono::seconds first_wait{2};
constexpr std::chrono::seconds longest_wait{60};
constexpr std::chrono::seconds steady_run{60};

// What the supervisor did last for one service.
struct Restarts {
  std::optional<Clock::time_point> last;  // its last start by the supervisor
  std::chrono::seconds wait{0};           // before the start after that one
  std::optional<Clock::time_point> next;  // the earliest start for the end seen now
};

// The file's words. "running" only while the supervisor watches: one that dies while it boots
// or stops the services has not watched what they did, so the next one boots them ("booting",
// "stopping" and anything else read as a supervisor that was stopped).
constexpr const char* supervisor_booting = "booting\n";
constexpr const char* supervisor_running = "running\n";
constexpr const char* supervisor_stopping = "stopping\n";
constexpr const char* supervisor_stopped = "stopped\n";

// The stop signals, blocked for the whole mode and taken with sigtimedwait between rounds: one
// that arrives while a service starts waits until that start is done. Started services do not
// inherit the mask (the launcher clears it).
sigset_t stop_signals() {
  sigset_t set;
  ::sigemptyset(&set);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaddset(&set, signal);
  return set;
}

// The signal taken within the round, or 0.
int wait_for_stop_signal(const sigset_t& signals) {
  timespec round{supervision_round_ms / 1000, (supervision_round_ms % 1000) * 1000000};
  for (;;) {
    int signal = ::sigtimedwait(&signals, nullptr, &round);
    if (signal > 0) return signal;
    if (errno != EINTR) return 0;
  }
}

bool write_supervisor_state(int fd, const char* state) {
  const size_t length = std::strlen(state);
  return ::ftruncate(fd, 0) == 0 && ::pwrite(fd, state, length, 0) == static_cast<ssize_t>(length);
}

std::string read_supervisor_state(int fd) {
  char text[16] = {};
  ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
}

// Whether a service that ended is started again now; decides its wait the first time its end
// is seen.
bool restart_due(const std::string& name, Restarts& restarts) {
  const Clock::time_point now = Clock::now();
  if (!restarts.next) {
    const bool soon_again = restarts.last && now - *restarts.last < steady_run;
    restarts.wait = !soon_again ? std::chrono::seconds(0)
                    : restarts.wait.count() == 0 ? first_wait
                                                 : std::min(restarts.wait * 2, longest_wait);
    restarts.next = now + restarts.wait;
    if (restarts.wait.count() > 0) {
      const auto ran = std::chrono::duration_cast<std::chrono::seconds>(now - *restarts.last).count();
      std::cout << name << ": ended again " << ran << " s after it was started; starting it again in "
                << restarts.wait.count() << " s" << std::endl;
    }
  }
  if (now < *restarts.next) return false;
  restarts.last = now;
  restarts.next.reset();
  return true;
}

// Starts again every automatic service whose process ended without a stop request, when its
// wait is over.
void restart_ended_services(svc::Service_Manager& scm, std::map<std::string, Restarts>& restarts) {
  std::vector<std::string> names;
  if (!svc::enum_services(scm, names)) {
    failed("supervise");
    return;
  }
  for (const std::string& name : names) {
    auto service = svc::open_service(scm, name);
    svc::Service_Config config;
    svc::Service_Status status;
    if (!service || !svc::query_service_config(*service, config) || config.start_type != svc::SERVICE_AUTO_START ||
        !svc::query_service_status(*service, status))
      continue;
    if (status.current_state != svc::SERVICE_STOPPED || status.win32_exit_code != svc::ERROR_PROCESS_ABORTED) continue;
    if (!restart_due(name, restarts[name])) continue;
    std::cout << name << ": ended without a stop request, starting it again" << std::endl;
    if (svc::start_service(*service)) std::cout << name << ": started" << std::endl;
    else if (svc::get_last_error() != svc::ERROR_SERVICE_ALREADY_RUNNING) failed("supervise " + name);
  }
}

}  // namespace

int supervise(svc::Service_Manager& scm) {
  // Journals read standard output through a pipe: every line goes out as it is written.
  std::cout << std::unitbuf;
  const sigset_t signals = stop_signals();
  ::sigprocmask(SIG_BLOCK, &signals, nullptr);

  const std::string path = scm.registry().root() + "/.supervisor";
  svc::File_Lock lock;
  switch (lock.lock(path, false)) {
    case svc::File_Lock::Result::locked: break;
    case svc::File_Lock::Result::busy:
      std::cerr << "svcctl: supervise: another supervisor runs for " << scm.registry().root() << "\n";
      return 1;
    case svc::File_Lock::Result::failed:
      std::cerr << "svcctl: supervise: cannot lock " << path << ": " << std::strerror(lock.error()) << "\n";
      return 1;
  }
  const bool taking_over = read_supervisor_state(lock.fd()) == supervisor_running;
  if (!write_supervisor_state(lock.fd(), taking_over ? supervisor_running : supervisor_booting)) {
    std::cerr << "svcctl: supervise: cannot write " << path << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  if (taking_over) {
    std::cout << "supervise: taking over from a supervisor that ended without a stop; services stopped by request "
                 "stay stopped"
              << std::endl;
  } else {
    boot(scm);
    if (!write_supervisor_state(lock.fd(), supervisor_running))
      std::cerr << "svcctl: supervise: cannot write " << path << ": " << std::strerror(errno) << "\n";
  }
  std::cout << "supervise: watching the automatic services in " << scm.registry().root() << std::endl;

  std::map<std::string, Restarts> restarts;
  int signal = 0;
  while (signal == 0) {
    restart_ended_services(scm, restarts);
    signal = wait_for_stop_signal(signals);
  }
  std::cout << "supervise: " << ::strsignal(signal) << ", stopping the automatic services" << std::endl;
  if (!write_supervisor_state(lock.fd(), supervisor_stopping))
    std::cerr << "svcctl: supervise: cannot write " << path << ": " << std::strerror(errno) << "\n";
  const int rc = stop_automatic(scm);
  if (!write_supervisor_state(lock.fd(), supervisor_stopped))
    std::cerr << "svcctl: supervise: cannot write " << path << ": " << std::strerror(errno) << "\n";
  std::cout << "supervise: ended" << std::endl;
  // The mask stays: a second stop signal that came meanwhile must not end the process by it.
  return rc;
}

}  // namespace svcctl
