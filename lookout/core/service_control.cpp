/*
 * Starts, stops or queries one named service, waiting where a change of state was asked for. Each
 * public call opens its handles through `begin` into an `Opened` that closes them on every return
 * path. Start and stop then read the status once, hand it to `poll_until`, and turn the resulting
 * `Outcome` into a verbose message and a bool. The first status must be read before polling,
 * because the poll tests it before it queries again.
 */
#include "lookout/core/service_control.h"

#include "platform/service/service_manager.h"

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <thread>

namespace {

constexpr std::uint32_t k_invalid_argument = 160;
constexpr auto k_poll_interval = std::chrono::milliseconds(500);
// `poll_until` gives up only once its count exceeds the limit, so 600 allows 601 waits of 500 ms,
// about 300.5 s, and 120 allows 121, about 60.5 s.
constexpr int k_start_polls = 600;
constexpr int k_stop_polls = 120;

enum class Outcome { success, timeout, error, stopped };

// Messages that only the verbose mode writes.
struct Reporter {
  bool verbose;
  void message(const std::string& text) const {
    if (verbose) print_message(text);
  }
  void error(const std::string& text, std::uint32_t code) const {
    if (verbose) print_error(text, code);
  }
};

struct Opened {
  // Members are destroyed in reverse order, so the service handle goes before the manager it was
  // opened from. Keep the manager first.
  std::unique_ptr<svc::Service_Manager> manager;
  std::unique_ptr<svc::Service> service;
};

// Opens the manager and the service; `always_report` writes the failed open of the service to
// standard error even when quiet.
bool open(const char* name, const Reporter& report, bool always_report, Opened& opened) {
  opened.manager = svc::open_sc_manager();
  if (!opened.manager) {
    report.error("OpenSCManager Fails! ", svc::get_last_error());
    return false;
  }
  opened.service = svc::open_service(*opened.manager, name);
  if (!opened.service) {
    // Read before anything is written, so that both error lines below carry the code of the failed
    // open.
    const std::uint32_t code = svc::get_last_error();
    if (always_report) {
      std::cerr << "OpenService Fails! error_code: " << code << std::endl;
      report.error("OpenService Fails!", code);
    } else {
      report.error("OpenService Fails! ", code);
    }
    return false;
  }
  return true;
}

// The common start of the three operations: a name, the verbose announcement, the handles.
bool begin(const char* name, const Reporter& report, const char* announcement, bool always_report, Opened& opened) {
  // Tested before the announcement, so a null name never reaches `open_service`. The error goes
  // through the reporter, hence a quiet caller sees only false.
  if (name == nullptr) {
    report.error("invalid arg.", k_invalid_argument);
    return false;
  }
  report.message(announcement);
  return open(name, report, always_report, opened);
}

// Polls until the state is `wanted`: at most `limit` + 1 waits, each of which the caller may
// end early.
Outcome poll_until(svc::Service& service, svc::Service_Status& status, std::uint32_t wanted, int limit,
                   const Poll_Wait& wait) {
  for (int polls = 0;; ++polls) {
    // The state is tested before the limit, so a state reached during the last wait still counts
    // as success. It also means that a status already at `wanted` returns without a wait. Other
    // states, a stopped service during a start included, just keep the poll going until the limit.
    if (status.current_state == wanted) return Outcome::success;
    if (polls > limit) return Outcome::timeout;
    if (wait) {
      // A true answer ends the poll at once, without another query, even if the service has just
      // reached the state.
      if (wait(k_poll_interval)) return Outcome::stopped;
    } else {
      std::this_thread::sleep_for(k_poll_interval);
    }
    if (!svc::query_service_status(service, status)) return Outcome::error;
  }
}

// The service manager's waits (for the new process, for a control's answer) end on the caller's
// stop as the polls do.
std::function<bool()> abandon_for(const Poll_Wait& wait) {
  // An empty `wait` must stay an empty function here: wrapped in the lambda it would throw
  // `std::bad_function_call` when called.
  if (!wait) return {};
  // Holds a reference to the caller's `wait`, so the result may be used only while that object
  // lives, as in the calls below. Zero milliseconds asks for the stop without spending time.
  return [&wait] { return wait(std::chrono::milliseconds(0)); };
}

}  // namespace

void print_message(const std::string& text) { std::cout << text << std::endl; }

void print_error(const std::string& text, std::uint32_t code) {
  std::cerr << text << ", error_code: " << code << std::endl;
}

bool start_service(const char* name, bool verbose, const Poll_Wait& wait) {
  const Reporter report{verbose};
  Opened opened;
  if (!begin(name, report, "Starting Service...", true, opened)) return false;
  if (!svc::start_service(*opened.service, abandon_for(wait))) {
    const std::uint32_t code = svc::get_last_error();
    // An already running service is told apart only in the message. The call still fails, and its
    // state is not polled.
    if (code == svc::ERROR_SERVICE_ALREADY_RUNNING) {
      report.error("the service is already on running.", code);
    } else {
      report.error("StartService Fails! ", code);
    }
    return false;
  }
  svc::Service_Status status;
  if (!svc::query_service_status(*opened.service, status)) {
    report.error("QueryServiceStatus fails!", svc::get_last_error());
    return false;
  }
  // Only `success` gives true. `error` leaves the switch for the common message below, which is
  // reached when a status query fails during the poll.
  switch (poll_until(*opened.service, status, svc::SERVICE_RUNNING, k_start_polls, wait)) {
    case Outcome::success: report.message("start service success"); return true;
    case Outcome::timeout: report.message("start service timeout."); return false;
    case Outcome::stopped: report.message("start service no longer waited for."); return false;
    case Outcome::error: break;
  }
  report.message("error happen when start service!");
  return false;
}

bool stop_service(const char* name, bool verbose, const Poll_Wait& wait) {
  const Reporter report{verbose};
  Opened opened;
  if (!begin(name, report, "Stopping Service...", false, opened)) return false;
  svc::Service_Status status;
  if (!svc::query_service_status(*opened.service, status)) {
    report.error("QueryServiceStatus fails! ", svc::get_last_error());
    return false;
  }
  // Stays `error` when the stop control fails, so the general message below follows the specific
  // one.
  Outcome outcome = Outcome::error;
  // No control is sent to a service that is stopped or on its way there. A stopped one succeeds at
  // the poll's first test, a pending one is waited for.
  if (status.current_state == svc::SERVICE_STOP_PENDING || status.current_state == svc::SERVICE_STOPPED) {
    outcome = poll_until(*opened.service, status, svc::SERVICE_STOPPED, k_stop_polls, wait);
  } else {
    report.message("Service currently active.  Stopping service...");
    // The same `status` is passed on, and the poll's first test works on it as this call leaves
    // it.
    if (!svc::control_service(*opened.service, svc::SERVICE_CONTROL_STOP, status, abandon_for(wait))) {
      report.error("ControlService fails to stop service! ", svc::get_last_error());
    } else {
      outcome = poll_until(*opened.service, status, svc::SERVICE_STOPPED, k_stop_polls, wait);
    }
  }
  switch (outcome) {
    case Outcome::success: report.message("service has stopped"); return true;
    case Outcome::timeout: report.message("stop service timeout!"); return false;
    case Outcome::stopped: report.message("stop service no longer waited for."); return false;
    case Outcome::error: break;
  }
  report.message("error happen when stop service!");
  return false;
}

// A single reading with no wait. When `begin` fails, `status` keeps what the caller had in it.
bool query_service_status(const char* name, svc::Service_Status& status, bool verbose) {
  const Reporter report{verbose};
  Opened opened;
  if (!begin(name, report, "QueryServiceStatus...", false, opened)) return false;
  if (!svc::query_service_status(*opened.service, status)) {
    report.error("QueryServiceStatus fails! ", svc::get_last_error());
    return false;
  }
  return true;
}
