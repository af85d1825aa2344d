// The managing side of the service manager, in the shape of the Windows service calls that it
// stands in for:
//
//   auto scm = svc::open_sc_manager();
//   auto service = svc::open_service(*scm, "QUMAPublishService");
//   if (!service) ... svc::get_last_error() == svc::ERROR_SERVICE_DOES_NOT_EXIST ...
//   svc::start_service(*service);
//   svc::Service_Status status;
//   svc::query_service_status(*service, status);
//   svc::control_service(*service, svc::SERVICE_CONTROL_STOP, status);
//   svc::close_service_handle(service);
//
// Every call that fails returns false (or a null handle) and sets the calling thread's last
// error (service_error.h). The registry is a folder (SVCCTL_ROOT, else a system folder) that
// every manager process shares; the calls are safe from several threads and processes at once.
#pragma once

#include "platform/service/service_error.h"
#include "platform/service/service_registry.h"
#include "platform/service/service_types.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace svc {

// An opened registry.
class Service_Manager {
 public:
  explicit Service_Manager(std::string root, bool read_only = false) : registry_(std::move(root), read_only) {}
  const Service_Registry& registry() const { return registry_; }
  Service_Registry& registry() { return registry_; }

 private:
  Service_Registry registry_;
};

// An opened service. It names the service; every call reads the registry anew, so a handle
// sees what other managers changed.
class Service {
 public:
  Service(const Service_Manager& manager, std::string name) : registry_(manager.registry()), name_(std::move(name)) {}
  const Service_Registry& registry() const { return registry_; }
  const std::string& name() const { return name_; }

 private:
  Service_Registry registry_;
  std::string name_;
};

// How long start waits for a new process's dispatcher, and control for the service's handler.
inline constexpr int service_connect_timeout_ms = 30000;
inline constexpr int service_control_timeout_ms = 30000;

// Opens the registry at root (created when missing); without an argument the root is
// SVCCTL_ROOT, else the system folder.
std::unique_ptr<Service_Manager> open_sc_manager();
std::unique_ptr<Service_Manager> open_sc_manager(const std::string& root);

// Opens the registry for listing and queries only: nothing is created or written (a missing
// root has no services; a dead service's status is reported but not written back), and every
// call that would change something fails with 5.
std::unique_ptr<Service_Manager> open_sc_manager_read_only(const std::string& root);

// Installs a service: 123 bad name, 87 bad program path (not absolute) or start type,
// 1073 the service exists, 1072 it exists and is marked for deletion, 1078 the name or the
// display name is already another service's name or display name. An empty display name
// stands for the name.
std::unique_ptr<Service> create_service(Service_Manager& manager, const Service_Config& config);

// Opens an installed service: 123 bad name, 1060 not installed, 1009 its entry is malformed.
std::unique_ptr<Service> open_service(Service_Manager& manager, const std::string& name);

// Starts the service's program without arguments and returns when its dispatcher is there
// (the service then reports start pending until it runs). 1056 a process runs it already,
// 1058 disabled, 1072 marked for deletion, 2 or 5 or 193 the program cannot be run, 1053 the
// program did not connect its dispatcher in time (it is then ended). Two managers starting
// one service at once start one process. `abandon`, when given, is asked while start waits for
// the service's last process to wind down and every 100 ms while it waits for the dispatcher:
// true ends the wait with 995, and a process already launched is left to start on its own.
bool start_service(Service& service, const std::function<bool()>& abandon = {});

// Sends a control code (1 stop, 2 pause, 3 continue, 4 interrogate, 5 shutdown); status gets
// what the service reports after handling it. 1052 unknown code, 1062 the service is not
// running, 1061 the service does not accept the control now (start or stop pending, or the
// control is not among those it accepts), 1053 its handler did not return in time. After
// 1061 and 1062 status holds the current status too. `abandon`, when given, is asked every
// 100 ms while the answer is awaited: true ends the wait with 995 (the service may still act
// on the control).
bool control_service(Service& service, uint32_t control, Service_Status& status,
                     const std::function<bool()>& abandon = {});

// The current status. A service whose process has ended without reporting stopped reads as
// stopped with win32 exit code 1067; process_id is 0 while no process runs it.
bool query_service_status(Service& service, Service_Status& status);

bool query_service_config(Service& service, Service_Config& config);

// Changes the start type (2, 3 or 4; else 87) or the description. 1072 when marked for deletion.
bool change_service_config(Service& service, uint32_t start_type);
bool change_service_description(Service& service, const std::string& description);

// Removes a stopped service at once; a service that runs is marked for deletion and removed
// when it stops. 1072 when already marked.
bool delete_service(Service& service);

// The names of the installed services, sorted.
bool enum_services(Service_Manager& manager, std::vector<std::string>& names);

inline void close_service_handle(std::unique_ptr<Service>& service) { service.reset(); }
inline void close_service_handle(std::unique_ptr<Service_Manager>& manager) { manager.reset(); }

}  // namespace svc
