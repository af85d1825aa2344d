// The data transmission service as a service program of the frame: its names, files and svc.
#pragma once

#include "common/service_frame/service_program.h"

class WIN32_Service_Adaptor;

// "conveyor", the service "VEDEVADerezur", "../log/dt_ace.log", "../conf/dt_services.conf",
// and a bare "-i" installs for start on demand.
Service_Program conveyor_program();

// The GID of the database workers' completion events, bound to "DE::complete".
inline constexpr unsigned de_complete_gid = 111;

// conveyor's svc: registers its GIDs, then starts Settings_Service, Logger_Service,
// Data_Transmission_Service and Periodic_Service in that order, runs the event loop until a
// stop and stops them in the reverse order.
int conveyor_svc(WIN32_Service_Adaptor& adaptor);
