/*
 * Carries out the tool's commands through the service manager and turns each outcome into printed
 * lines and an exit code. Start, stop and boot send their request and then poll the status in
 * wait_while until it leaves the pending state. List and stop-automatic first read all services
 * into Installed records and work from those. Reasons for failure travel through the last error,
 * which failed prints, so it has to be called before another service call can replace that error.
 */
#include "platform/service/svcctl/svcctl_commands.h"

#include <chrono>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

namespace svcctl {

namespace {

// How long stop waits for a service in start pending to finish its start.
constexpr auto start_pending_limit = std::chrono::seconds(30);

// Waits while the service stays in the pending state, as long as it shows progress: a new
// check point or state within its wait hint (at least a second).
bool wait_while(svc::Service& service, uint32_t pending, svc::Service_Status& status) {
  using clock = std::chrono::steady_clock;
  // The time allowed from now until the next sign of progress: a wait hint of 0 gives 1000 ms, one
  // of 3000 gives 3 s.
  auto limit = [](const svc::Service_Status& s) {
    return clock::now() + std::chrono::milliseconds(std::max<uint32_t>(s.wait_hint, 1000));
  };
  auto deadline = limit(status);
  while (status.current_state == pending) {
    if (clock::now() > deadline) {
      // Sets the last error itself, since no service call failed here and the caller's failed
      // would otherwise print an unrelated reason.
      svc::set_last_error(svc::ERROR_SERVICE_REQUEST_TIMEOUT,
                          "no progress within the wait hint at check point " + std::to_string(status.check_point));
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    svc::Service_Status next;
    if (!svc::query_service_status(service, next)) return false;
    // Only a new state or check point renews the deadline. A service that goes from check point 1
    // to 2 gets a full new wait hint; one that merely repeats the same report runs into the old
    // deadline.
    if (next.current_state != status.current_state || next.check_point != status.check_point) deadline = limit(next);
    status = next;
  }
  // True says only that the pending state is over, not that the outcome is the wanted one. Callers
  // look at status.current_state, which holds the last state read.
  return true;
}

// The service's own code is added only when the Windows code says that there is one: 1066 with
// service code 3 gives "exit code 1066, service exit code 3", while 0 gives just "exit code 0".
std::string exit_codes(const svc::Service_Status& s) {
  std::string text = "exit code " + std::to_string(s.win32_exit_code);
  if (s.win32_exit_code == svc::ERROR_SERVICE_SPECIFIC_ERROR)
    text += ", service exit code " + std::to_string(s.service_specific_exit_code);
  return text;
}

// An installed service as list and stop-automatic see it; read false when its entry or status
// could not be read (error says why).
struct Installed {
  std::string name;
  std::unique_ptr<svc::Service> service;
  svc::Service_Config config;
  svc::Service_Status status;
  bool read = false;
  std::string error;
};

// Fails only when the names cannot be listed. A service that cannot be read still gets its record,
// so one broken entry does not hide the others; a registry without services gives true and adds
// nothing.
bool installed_services(svc::Service_Manager& scm, std::vector<Installed>& out) {
  std::vector<std::string> names;
  if (!svc::enum_services(scm, names)) return false;
  for (const std::string& name : names) {
    Installed s;
    s.name = name;
    s.service = svc::open_service(scm, name);
    s.read = s.service && svc::query_service_config(*s.service, s.config) &&
             svc::query_service_status(*s.service, s.status);
    // Copied at once, because the calls for the next service may replace the last error. The chain
    // above stops at its first failure, so the text belongs to that step.
    if (!s.read) s.error = svc::last_error_message();
    out.push_back(std::move(s));
  }
  return true;
}

// Waits, a bounded time, for a service in start pending to finish its start: it can take
// controls only once it runs (or it has stopped on its own).
bool wait_for_start(svc::Service& service, svc::Service_Status& status) {
  std::cout << service.name() << ": start pending, waiting for the start to finish" << std::endl;
  const auto deadline = std::chrono::steady_clock::now() + start_pending_limit;
  while (status.current_state == svc::SERVICE_START_PENDING) {
    if (std::chrono::steady_clock::now() > deadline) {
      svc::set_last_error(svc::ERROR_SERVICE_CANNOT_ACCEPT_CTRL, "still start pending after " +
                                                                     std::to_string(start_pending_limit.count()) + " s");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!svc::query_service_status(service, status)) return false;
  }
  return true;
}

}  // namespace

int failed(const std::string& what) {
  std::cerr << "svcctl: " << what << ": " << svc::last_error_message() << "\n";
  return 1;
}

// A service that could not be read gets a line of two columns, name and reason, in place of the
// usual four, and makes the exit code 1 while the listing goes on.
int list(svc::Service_Manager& scm) {
  std::vector<Installed> services;
  if (!installed_services(scm, services)) return failed("list");
  int rc = 0;
  for (const Installed& s : services) {
    if (!s.read) {
      std::cout << s.name << "\t" << s.error << "\n";
      rc = 1;
      continue;
    }
    std::cout << s.name << "\t" << svc::state_name(s.status.current_state) << "\t"
              << svc::start_type_name(s.config.start_type) << "\t" << s.config.display_name << "\n";
  }
  return rc;
}

// Reads both the entry and the status before printing, so a failure leaves no partial output.
// Coded values are shown with their word, as in "state: 4 (running)".
int query(svc::Service& service) {
  svc::Service_Config c;
  svc::Service_Status s;
  if (!svc::query_service_config(service, c) || !svc::query_service_status(service, s))
    return failed("query " + service.name());
  std::cout << "name: " << c.name << "\n"
            << "display name: " << c.display_name << "\n"
            << "description: " << c.description << "\n"
            << "program: " << c.program << "\n"
            << "start type: " << c.start_type << " (" << svc::start_type_name(c.start_type) << ")\n"
            << "state: " << s.current_state << " (" << svc::state_name(s.current_state) << ")\n"
            << "process id: " << s.process_id << "\n"
            << "controls accepted: " << s.controls_accepted << "\n"
            << "win32 exit code: " << s.win32_exit_code << "\n"
            << "service exit code: " << s.service_specific_exit_code << "\n"
            << "check point: " << s.check_point << "\n"
            << "wait hint: " << s.wait_hint << "\n";
  return 0;
}

int start(svc::Service& service) {
  svc::Service_Status status;
  // The steps run in this order and stop at the first failure, so failed reports the reason of
  // that step.
  if (!svc::start_service(service) || !svc::query_service_status(service, status) ||
      !wait_while(service, svc::SERVICE_START_PENDING, status))
    return failed("start " + service.name());
  // The start request succeeded, yet the service has already ended. That counts as a failure here,
  // with its exit codes as the reason.
  if (status.current_state == svc::SERVICE_STOPPED) {
    std::cerr << "svcctl: start " << service.name() << ": the service stopped, " << exit_codes(status) << "\n";
    return 1;
  }
  std::cout << service.name() << ": " << svc::state_name(status.current_state) << "\n";
  return 0;
}

int stop(svc::Service& service) {
  svc::Service_Status status;
  bool waited = false;
  // Runs at most twice: a request refused during start pending is repeated once after the start is
  // over. The waited flag keeps a second refusal of that kind from waiting again.
  while (!svc::control_service(service, svc::SERVICE_CONTROL_STOP, status)) {
    const uint32_t error = svc::get_last_error();
    if (error == svc::ERROR_SERVICE_NOT_ACTIVE && waited) break;  // it stopped while starting
    // Already stopping (asked by another manager, or by itself): its end is what this waits for,
    // so that whoever removes the service's files next finds it stopped.
    if (error == svc::ERROR_SERVICE_CANNOT_ACCEPT_CTRL && status.current_state == svc::SERVICE_STOP_PENDING) {
      std::cout << service.name() << ": stop pending, waiting for the stop to finish" << std::endl;
      break;
    }
    // Any other refusal ends the command, for instance from a running service that does not accept
    // a stop.
    if (error != svc::ERROR_SERVICE_CANNOT_ACCEPT_CTRL || status.current_state != svc::SERVICE_START_PENDING ||
        waited || !wait_for_start(service, status))
      return failed("stop " + service.name());
    waited = true;
  }
  if (!wait_while(service, svc::SERVICE_STOP_PENDING, status)) return failed("stop " + service.name());
  std::cout << service.name() << ": " << svc::state_name(status.current_state);
  if (status.current_state == svc::SERVICE_STOPPED) std::cout << ", " << exit_codes(status);
  std::cout << "\n";
  // The service may have left stop pending for a state other than stopped; that state is printed,
  // and the exit code is 1.
  return status.current_state == svc::SERVICE_STOPPED ? 0 : 1;
}

int boot(svc::Service_Manager& scm) {
  std::vector<std::string> names;
  if (!svc::enum_services(scm, names)) return failed("boot");
  int rc = 0;
  int started = 0, running = 0, automatic = 0;
  for (const std::string& name : names) {
    svc::Service_Config config;
    auto service = svc::open_service(scm, name);
    if (!service || !svc::query_service_config(*service, config)) {
      // Counts as a failure even though the start type is unknown, since the service might be an
      // automatic one. The loop goes on, and rc stays 1 whatever succeeds later.
      rc = failed("boot " + name);
      continue;
    }
    if (config.start_type != svc::SERVICE_AUTO_START) continue;
    // Counted before the start is tried, so failures show as the difference: 5 automatic with 3
    // started and 1 already running means that one failed.
    ++automatic;
    svc::Service_Status status;
    if (!svc::start_service(*service)) {
      if (svc::get_last_error() == svc::ERROR_SERVICE_ALREADY_RUNNING) {
        std::cout << name << ": already running\n";
        ++running;
      } else {
        rc = failed("boot " + name);
      }
      continue;
    }
    if (!svc::query_service_status(*service, status) || !wait_while(*service, svc::SERVICE_START_PENDING, status)) {
      rc = failed("boot " + name);
    } else if (status.current_state == svc::SERVICE_STOPPED) {
      std::cerr << "svcctl: boot " << name << ": the service stopped, " << exit_codes(status) << "\n";
      rc = 1;
    } else {
      std::cout << name << ": started, " << svc::state_name(status.current_state) << "\n";
      ++started;
    }
  }
  std::cout << "boot: " << started << " started, " << running << " already running, " << automatic
            << " with automatic start in " << scm.registry().root() << "\n";
  return rc;
}

int stop_automatic(svc::Service_Manager& scm) {
  std::vector<Installed> services;
  if (!installed_services(scm, services)) return failed("stop-automatic");
  int rc = 0;
  for (Installed& s : services) {
    if (!s.read) {
      std::cerr << "svcctl: stop-automatic " << s.name << ": " << s.error << "\n";
      // One failure does not keep the remaining services from being stopped; it only makes the
      // final exit code 1.
      rc = 1;
    } else if (s.config.start_type == svc::SERVICE_AUTO_START && s.status.current_state != svc::SERVICE_STOPPED &&
               stop(*s.service) != 0) {
      rc = 1;
    }
  }
  return rc;
}

// config NAME start=TYPE (also "start= TYPE", as the Windows tool writes it).
int config(svc::Service& service, const std::string& type) {
  static const std::pair<const char*, uint32_t> types[] = {
      {"auto", svc::SERVICE_AUTO_START}, {"demand", svc::SERVICE_DEMAND_START}, {"disabled", svc::SERVICE_DISABLED}};
  for (const auto& [text, value] : types) {
    // The word must match exactly, so "Auto" is refused. An unknown word falls out of the loop
    // without changing the entry and returns 2, as a wrong command line does.
    if (type != text) continue;
    if (!svc::change_service_config(service, value)) return failed("config " + service.name());
    std::cout << service.name() << ": start type " << svc::start_type_name(value) << "\n";
    return 0;
  }
  std::cerr << "svcctl: config " << service.name() << ": start type '" << type
            << "' is not auto, demand or disabled\n";
  return 2;
}

}  // namespace svcctl
