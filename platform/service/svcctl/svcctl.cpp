// svcctl: the operator's command line over the service manager.
//   svcctl list          one line a service: name, state, start type, display name (tabs between)
//   svcctl query NAME    the service's entry and status, one "key: value" a line
//   svcctl start NAME    starts it and waits until it runs
//   svcctl stop NAME     stops it and waits until it has stopped
//   svcctl boot          starts every stopped service whose start type is automatic
// The registry is SVCCTL_ROOT, else the system folder. Exit code 0 on success, 1 on failure
// (the reason on standard error), 2 for a wrong command line.
#include "platform/logging/log.h"
#include "platform/service/service_manager.h"

#include <chrono>
#include <iostream>
#include <thread>

namespace {

int usage() {
  std::cerr << "usage: svcctl list | query NAME | start NAME | stop NAME | boot\n";
  return 2;
}

int failed(const std::string& what) {
  std::cerr << "svcctl: " << what << ": " << svc::last_error_message() << "\n";
  return 1;
}

// Waits while the service stays in the pending state, as long as it shows progress: a new
// check point or state within its wait hint (at least a second).
bool wait_while(svc::Service& service, uint32_t pending, svc::Service_Status& status) {
  using clock = std::chrono::steady_clock;
  auto limit = [](const svc::Service_Status& s) {
    return clock::now() + std::chrono::milliseconds(std::max<uint32_t>(s.wait_hint, 1000));
  };
  auto deadline = limit(status);
  while (status.current_state == pending) {
    if (clock::now() > deadline) {
      svc::set_last_error(svc::ERROR_SERVICE_REQUEST_TIMEOUT,
                          "no progress within the wait hint at check point " + std::to_string(status.check_point));
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    svc::Service_Status next;
    if (!svc::query_service_status(service, next)) return false;
    if (next.current_state != status.current_state || next.check_point != status.check_point) deadline = limit(next);
    status = next;
  }
  return true;
}

std::string exit_codes(const svc::Service_Status& s) {
  std::string text = "exit code " + std::to_string(s.win32_exit_code);
  if (s.win32_exit_code == svc::ERROR_SERVICE_SPECIFIC_ERROR)
    text += ", service exit code " + std::to_string(s.service_specific_exit_code);
  return text;
}

int list(svc::Service_Manager& scm) {
  std::vector<std::string> names;
  if (!svc::enum_services(scm, names)) return failed("list");
  int rc = 0;
  for (const std::string& name : names) {
    svc::Service_Config config;
    svc::Service_Status status;
    auto service = svc::open_service(scm, name);
    if (!service || !svc::query_service_config(*service, config) || !svc::query_service_status(*service, status)) {
      std::cout << name << "\t" << svc::last_error_message() << "\n";
      rc = 1;
      continue;
    }
    std::cout << name << "\t" << svc::state_name(status.current_state) << "\t"
              << svc::start_type_name(config.start_type) << "\t" << config.display_name << "\n";
  }
  return rc;
}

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
  if (!svc::start_service(service) || !svc::query_service_status(service, status) ||
      !wait_while(service, svc::SERVICE_START_PENDING, status))
    return failed("start " + service.name());
  if (status.current_state == svc::SERVICE_STOPPED) {
    std::cerr << "svcctl: start " << service.name() << ": the service stopped, " << exit_codes(status) << "\n";
    return 1;
  }
  std::cout << service.name() << ": " << svc::state_name(status.current_state) << "\n";
  return 0;
}

int stop(svc::Service& service) {
  svc::Service_Status status;
  if (!svc::control_service(service, svc::SERVICE_CONTROL_STOP, status) ||
      !wait_while(service, svc::SERVICE_STOP_PENDING, status))
    return failed("stop " + service.name());
  std::cout << service.name() << ": " << svc::state_name(status.current_state);
  if (status.current_state == svc::SERVICE_STOPPED) std::cout << ", " << exit_codes(status);
  std::cout << "\n";
  return status.current_state == svc::SERVICE_STOPPED ? 0 : 1;
}

int boot(svc::Service_Manager& scm) {
  std::vector<std::string> names;
  if (!svc::enum_services(scm, names)) return failed("boot");
  int rc = 0;
  for (const std::string& name : names) {
    svc::Service_Config config;
    auto service = svc::open_service(scm, name);
    if (!service || !svc::query_service_config(*service, config)) {
      rc = failed("boot " + name);
      continue;
    }
    if (config.start_type != svc::SERVICE_AUTO_START) continue;
    if (svc::start_service(*service)) {
      std::cout << name << ": started\n";
    } else if (svc::get_last_error() == svc::ERROR_SERVICE_ALREADY_RUNNING) {
      std::cout << name << ": already running\n";
    } else {
      rc = failed("boot " + name);
    }
  }
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  // The tool speaks through its own lines; the library's log stays quiet here.
  kxlog::get("svcctl").getRoot().setLogLevel(log4cplus::OFF_LOG_LEVEL);
  std::vector<std::string> args(argv + 1, argv + argc);
  bool needs_name = !args.empty() && (args[0] == "query" || args[0] == "start" || args[0] == "stop");
  bool no_name = !args.empty() && (args[0] == "list" || args[0] == "boot");
  if (!(needs_name && args.size() == 2) && !(no_name && args.size() == 1)) return usage();

  auto scm = svc::open_sc_manager();
  if (!scm) return failed("open " + svc::Service_Registry::default_root());
  if (args[0] == "list") return list(*scm);
  if (args[0] == "boot") return boot(*scm);
  auto service = svc::open_service(*scm, args[1]);
  if (!service) return failed(args[0] + " " + args[1]);
  if (args[0] == "query") return query(*service);
  if (args[0] == "start") return start(*service);
  return stop(*service);
}
