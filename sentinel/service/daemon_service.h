// The daemon service as a service program of the frame: its names and files, the services it
// watches, and its svc.
#pragma once

#include "common/service_frame/service_program.h"

#include <array>

class WIN32_Service_Adaptor;

namespace sentinel {

inline constexpr const char* data_service_name = "VEDEVADerezur";
inline constexpr const char* publish_service_name = "QUMAPublishService";
// Started in this order; stopped in the reverse.
inline constexpr std::array<const char*, 2> watched_services = {data_service_name, publish_service_name};

// "sentinel", the service "QUMADaemonService", "../log/daemon_ace.log",
// "../conf/daemon_services.conf", and a bare "-i" installs for automatic start.
Service_Program daemon_program();

// sentinel's svc: starts the watched services that are stopped (logged on the ACE log only: the
// logger service is not set up yet), starts Logger_Service and Periodic_Service, runs the event
// loop until a stop, stops the watched services (the publish service first) and then its own
// service objects.
int daemon_svc(WIN32_Service_Adaptor& adaptor);

}  // namespace sentinel
