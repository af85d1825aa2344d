/*
 * Queries, starts and stops a service by name through handles that last for one call. A start or
 * stop makes its request and then passes a status reading to the shared polling loop. That loop's
 * outcome is dropped, so true means that the request was accepted, not that the state was reached.
 */
#include "common/service_frame/service_requests.h"

#include "common/service_frame/service_wait.h"
#include "platform/service/service_manager.h"

#include <memory>

namespace service_frame {

namespace {

std::unique_ptr<svc::Service> open_by_name(const std::string& name) {
  std::unique_ptr<svc::Service_Manager> scm = svc::open_sc_manager();
  return scm ? svc::open_service(*scm, name) : nullptr;
}

void wait_for(svc::Service& service, svc::Service_Status& status, std::uint32_t awaited,
              std::optional<std::chrono::milliseconds> limit) {
  Wait_Rule rule;
  rule.limit = limit;
  // Without a limit, this is what ends the wait on a service that hangs in a pending state.
  rule.give_up_without_progress = true;
  wait_for_service_state(service, status, awaited, rule);
}

}  // namespace

std::uint32_t query_service_state(const std::string& name, std::chrono::milliseconds* wait_hint) {
  std::unique_ptr<svc::Service> service = open_by_name(name);
  svc::Service_Status status;
  // On failure wait_hint stays untouched, so a caller can preset a default in it.
  if (!service || !svc::query_service_status(*service, status)) return 0;
  if (wait_hint != nullptr) *wait_hint = std::chrono::milliseconds(status.wait_hint);
  return status.current_state;
}

bool start_service_and_wait(const std::string& name, std::optional<std::chrono::milliseconds> limit) {
  std::unique_ptr<svc::Service> service = open_by_name(name);
  if (!service || !svc::start_service(*service)) return false;
  svc::Service_Status status;
  // The start request returns no status, so the wait needs a first reading here; if that fails,
  // the wait is skipped and the start still counts.
  if (svc::query_service_status(*service, status)) wait_for(*service, status, svc::SERVICE_RUNNING, limit);
  return true;
}

bool stop_service_and_wait(const std::string& name, std::optional<std::chrono::milliseconds> limit) {
  std::unique_ptr<svc::Service> service = open_by_name(name);
  svc::Service_Status status;
  // The stop control takes status as its output, which then serves as the wait's first reading.
  if (!service || !svc::control_service(*service, svc::SERVICE_CONTROL_STOP, status)) return false;
  wait_for(*service, status, svc::SERVICE_STOPPED, limit);
  return true;
}

}  // namespace service_frame
