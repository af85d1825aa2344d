#include "tessera/core/service/service_command_line.h"

#include "common/service_frame/program_folder.h"
#include "common/service_frame/service_wait.h"
#include "platform/logging/log.h"
#include "platform/service/service_manager.h"
#include "tessera/core/service/service_status.h"

#include <strings.h>

#include <chrono>
#include <iostream>

namespace publish_service {

namespace {

// Limits of the wait rule: polls 500 ms apart, about 60 s for a stop and 300 s for a start.
constexpr auto stop_wait_limit = std::chrono::seconds(60);
constexpr auto start_wait_limit = std::chrono::seconds(300);
constexpr auto poll_pause = std::chrono::milliseconds(500);

void say(const std::string& line) { std::cout << line << std::endl; }
void say_code(const std::string& line) { std::cout << line << ":" << svc::get_last_error() << std::endl; }

enum class Wait { done, timeout, error };

// Polls the status until the service is in `awaited`. `hopeless` is a state from which the
// awaited one will not come (none: 0); reaching it is an error.
Wait wait_for_state(svc::Service& service, svc::Service_Status& status, std::uint32_t awaited,
                    std::chrono::seconds limit, std::uint32_t hopeless = 0) {
  service_frame::Wait_Rule rule;
  rule.poll = poll_pause;
  rule.limit = limit;
  rule.hopeless_state = hopeless;
  switch (service_frame::wait_for_service_state(service, status, awaited, rule)) {
    case service_frame::Wait_Outcome::reached: return Wait::done;
    case service_frame::Wait_Outcome::timed_out: return Wait::timeout;
    default: return Wait::error;
  }
}

// The part that removing and stopping share: opens the service, stops it when it runs and
// waits for the stopped state. Null when the service could not be opened or read (said).
// Opens the manager and the service; null when either fails (said).
std::unique_ptr<svc::Service> open_publish_service(std::unique_ptr<svc::Service_Manager>& scm) {
  scm = svc::open_sc_manager();
  if (!scm) {
    say_code("OpenSCManager Fails!");
    return nullptr;
  }
  say("Opened Service Control Manager...");
  std::unique_ptr<svc::Service> service = svc::open_service(*scm, service_name);
  if (!service) say_code("OpenService Fails!");
  return service;
}

std::unique_ptr<svc::Service> open_and_stop(std::unique_ptr<svc::Service_Manager>& scm, Wait& outcome) {
  std::unique_ptr<svc::Service> service = open_publish_service(scm);
  if (!service) return nullptr;
  svc::Service_Status status;
  if (!svc::query_service_status(*service, status)) {
    say_code("QueryServiceStatus fails!");
    return nullptr;
  }
  if (status.current_state != svc::SERVICE_STOPPED && status.current_state != svc::SERVICE_STOP_PENDING) {
    say("Service currently active.  Stopping service...");
    if (!svc::control_service(*service, svc::SERVICE_CONTROL_STOP, status)) {
      say_code("ControlService fails to stop service!");
      outcome = Wait::error;
      return service;
    }
  }
  outcome = wait_for_state(*service, status, svc::SERVICE_STOPPED, stop_wait_limit);
  return service;
}

}  // namespace

int run_program(int argc, char** argv, const svc::Service_Main_Function& service_main) {
  if (argc == 2) {
    // The tool speaks on standard output only; the service manager's own log stays quiet.
    kxlog::get("seedhost").getRoot().setLogLevel(log4cplus::OFF_LOG_LEVEL);
    const char* option = argv[1];
    if (::strcasecmp(option, "-i") == 0) install_service();
    else if (::strcasecmp(option, "-r") == 0) remove_service();
    else if (::strcasecmp(option, "-s") == 0) start_service();
    else if (::strcasecmp(option, "-k") == 0) stop_service_by_control();
    return 0;
  }
  if (!svc::start_service_ctrl_dispatcher({service_name, service_main})) say_code("StartServiceCtrlDispatcher fails!");
  return 0;
}

void install_service() {
  say("Installing QUMAPublishServer ...");
  std::unique_ptr<svc::Service_Manager> scm = svc::open_sc_manager();
  if (!scm) {
    say_code("OpenSCManager fails!");
    return;
  }
  say("Opened Service Control Manager...");
  svc::Service_Config config;
  config.name = service_name;
  config.display_name = display_name;
  config.description = description;
  config.program = service_frame::program_path();
  config.start_type = svc::SERVICE_DEMAND_START;
  std::unique_ptr<svc::Service> service = svc::create_service(*scm, config);
  if (service) {
    say("Service successfully installed.");
  } else if (svc::get_last_error() == svc::ERROR_DUPLICATE_SERVICE_NAME) {
    say("already exsist a servers named :QUMAPublishServer,please remove it before install this service");
  } else if (svc::get_last_error() == svc::ERROR_SERVICE_EXISTS) {
    say("QUMAPublishServer sever has installed!");
  } else {
    say_code("CreateService fails!");
  }
}

void remove_service() {
  say("Removing Service...");
  std::unique_ptr<svc::Service_Manager> scm;
  Wait outcome = Wait::error;
  std::unique_ptr<svc::Service> service = open_and_stop(scm, outcome);
  if (!service) return;
  if (outcome == Wait::timeout) {
    say("stop service timeout!");
  } else if (outcome == Wait::error) {
    say("error happen when stop or delete service!");
  } else if (svc::delete_service(*service)) {
    say("Service successfully removed.");
  } else {
    say_code("DeleteService Fails!");
  }
}

void stop_service_by_control() {
  say("stop Service...");
  std::unique_ptr<svc::Service_Manager> scm;
  Wait outcome = Wait::error;
  std::unique_ptr<svc::Service> service = open_and_stop(scm, outcome);
  if (!service) return;
  if (outcome == Wait::done) say("service has stoped");
  else if (outcome == Wait::timeout) say("stop service timeout!");
  else say("error happen when stop service!");
}

void start_service() {
  say("start Service...");
  std::unique_ptr<svc::Service_Manager> scm;
  std::unique_ptr<svc::Service> service = open_publish_service(scm);
  if (!service) return;
  if (!svc::start_service(*service)) {
    if (svc::get_last_error() == svc::ERROR_SERVICE_ALREADY_RUNNING) say("the service is already on runing.");
    else say_code("StartService Fails!");
    return;
  }
  svc::Service_Status status;
  if (!svc::query_service_status(*service, status)) {
    say_code("QueryServiceStatus fails!");
    return;
  }
  // A service that stopped while starting will not run: that is said at once, not after the
  // whole wait.
  switch (wait_for_state(*service, status, svc::SERVICE_RUNNING, start_wait_limit, svc::SERVICE_STOPPED)) {
    case Wait::done: say("start service success"); break;
    case Wait::timeout: say("start service timeout"); break;
    case Wait::error: say("error happen when start service!"); break;
  }
}

}  // namespace publish_service
