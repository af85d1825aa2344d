/*
 * Keeps the service's process-wide state and sends it to the service manager. Control requests and
 * the service's own steps both report through report_service_status, and a failed report there
 * also stops the service. Stopping sets a flag and ends the event loop. The recorded state is
 * separate from the reported one: reporting does not change it, so callers record it themselves.
 */
#include "tessera/core/service/service_status.h"

#include "common/service_frame/loop_end.h"
#include "common/service_frame/status_reporter.h"
#include "platform/logging/log.h"
#include "platform/service/service_dispatcher.h"

#include <atomic>
#include <iostream>

namespace publish_service {

namespace {

log4cplus::Logger& service_status_logger() {
  static log4cplus::Logger seedhost = kxlog::get("seedhost");
  return seedhost;
}

service_frame::Service_Status_Reporter reporter;
// Atomic, so that the control handler and other threads can share these values without a lock.
std::atomic<std::uint32_t> state{svc::SERVICE_START_PENDING};
std::atomic<bool> running{true};
std::atomic<std::uint8_t> cdn_status{0};
std::atomic<std::uint8_t> query_status{1};
std::atomic<bool> worker_left{false};

const char* state_text(std::uint32_t s) { return svc::state_name(s); }

}  // namespace

bool register_service_ctrl_handler() {
  if (!reporter.register_handler(service_name, service_ctrl_handler)) return false;
  record_state(svc::SERVICE_START_PENDING);
  return true;
}

bool report_service_status(std::uint32_t current_state, std::uint32_t exit_code, std::uint32_t specific_code,
                           std::uint32_t check_point, std::uint32_t wait_hint) {
  svc::Service_Status status;
  status.service_type = svc::SERVICE_WIN32_OWN_PROCESS;
  status.current_state = current_state;
  // While the start is pending no control is accepted, so a stop request cannot interrupt
  // start-up.
  status.controls_accepted = current_state == svc::SERVICE_START_PENDING
                                 ? 0
                                 : svc::SERVICE_ACCEPT_STOP | svc::SERVICE_ACCEPT_PAUSE_CONTINUE |
                                       svc::SERVICE_ACCEPT_SHUTDOWN;
  // A non-zero specific code takes precedence: with exit_code 5 and specific_code 7, the manager
  // gets ERROR_SERVICE_SPECIFIC_ERROR plus 7, and the 5 is dropped.
  status.win32_exit_code = specific_code != 0 ? svc::ERROR_SERVICE_SPECIFIC_ERROR : exit_code;
  status.service_specific_exit_code = specific_code;
  status.check_point = check_point;
  status.wait_hint = wait_hint;
  KX_LOG_INFO(service_status_logger(), "service status: " << state_text(current_state) << ", check point " << check_point
                                           << ", exit code " << status.win32_exit_code);
  if (!reporter.report(status)) {
    KX_LOG_ERROR(service_status_logger(), "service status not reported: " << svc::last_error_message());
    stop_service();
    return false;
  }
  return true;
}

void service_ctrl_handler(std::uint32_t control) {
  if (control == svc::SERVICE_CONTROL_STOP || control == svc::SERVICE_CONTROL_SHUTDOWN) {
    // Recorded before the report, so that a later control request is answered with the
    // stop-pending state.
    record_state(svc::SERVICE_STOP_PENDING);
    report_service_status(svc::SERVICE_STOP_PENDING, 0, 0, 1, pending_wait_hint);
    stop_service();
    return;
  }
  // Any other control only repeats the recorded state, with check point and wait hint 0.
  report_service_status(recorded_state(), 0, 0, 0, 0);
}

void stop_service() {
  // Cleared before the loop is ended, so that code running after the loop already sees
  // stop_requested() as true.
  running = false;
  service_frame::end_event_loop();
}

void terminate_service(std::uint32_t code) {
  std::cout << "terminateService !:" << code << std::endl;
  // The code goes out as the plain exit code, since the specific code is 0; the recorded state
  // stays as it was.
  report_service_status(svc::SERVICE_STOPPED, code, 0, 0, 0);
}

void record_state(std::uint32_t s) { state = s; }
std::uint32_t recorded_state() { return state; }
bool stop_requested() { return !running; }

std::uint8_t cdn_port_status() { return cdn_status; }
std::uint8_t query_port_status() { return query_status; }
void set_cdn_port_status(std::uint8_t status) { cdn_status = status; }
void set_query_port_status(std::uint8_t status) { query_status = status; }

void note_worker_left_running() { worker_left = true; }
bool worker_left_running() { return worker_left; }

}  // namespace publish_service
