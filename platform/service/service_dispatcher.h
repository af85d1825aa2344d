// The service program's side of the service manager, in the shape of the Windows calls:
//
//   int main() {
//     if (!svc::start_service_ctrl_dispatcher({"QUMAPublishService", service_main}))
//       print("StartServiceCtrlDispatcher fails!:" + std::to_string(svc::get_last_error()));
//   }
//   void service_main(int argc, char** argv) {
//     handle = svc::register_service_ctrl_handler("QUMAPublishService", ctrl_handler);
//     svc::set_service_status(handle, {SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, 0, 0, 1, 5000});
//     ...
//   }
//
// The dispatcher runs service_main on a service thread of its own and delivers controls on
// the thread that called it (the program's main thread), one at a time. A control that the
// service does not accept at that moment (start or stop pending, or not among the controls
// it last reported as accepted) is refused with 1061 without reaching the handler;
// interrogate is accepted whenever the service runs or is paused.
#pragma once

#include "platform/service/service_error.h"
#include "platform/service/service_types.h"

#include <functional>
#include <string>

namespace svc {

using Service_Main_Function = std::function<void(int argc, char** argv)>;
using Handler_Function = std::function<void(uint32_t control)>;

struct Service_Table_Entry {
  std::string service_name;
  Service_Main_Function service_main;
};

class Service_Dispatcher;
using Service_Status_Handle = Service_Dispatcher*;

// Connects the process to the manager and runs the service; returns true when the service
// has reported the stopped state (and its service thread has ended). False with 1063 when the
// process was not started by the service manager (or for another service), 1056 when the
// process already ran a dispatcher. The service's argument vector is its name alone.
bool start_service_ctrl_dispatcher(const Service_Table_Entry& entry);

// Registers the control handler; called from the service's main function. Null with 1063
// outside a dispatcher, 1060 for a name that is not this process's service.
Service_Status_Handle register_service_ctrl_handler(const std::string& service_name, Handler_Function handler);

// Reports the service's status to the manager (process_id is filled in). False with 6 for a
// handle that is not the running dispatcher's or after the stopped state was reported, 13 for
// a state outside 1..7, or the error of a failed write of the status file. The stopped state
// ends the dispatcher even when its write failed.
bool set_service_status(Service_Status_Handle handle, const Service_Status& status);

}  // namespace svc
