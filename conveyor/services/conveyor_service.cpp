/*
 * Describes the process to the service frame and hands it factories for four service objects, so
 * one call runs the whole service. The settings come first because the transmission service reads
 * them in its init, and the reverse stop order keeps them alive until their readers have stopped.
 */
#include "conveyor/services/conveyor_service.h"

#include "common/nlib/gid_manager.h"
#include "common/service_frame/logger_service.h"
#include "common/service_frame/service_manager.h"
#include "common/service_frame/win32_service_adaptor.h"
#include "conveyor/services/data_transmission_service.h"
#include "conveyor/services/periodic_service.h"
#include "conveyor/settings/settings_service.h"

Service_Program conveyor_program() {
  Service_Program program;
  program.program_name = "conveyor";
  program.service_name = "VEDEVADerezur";
  program.display_name = "QUMA Data Transmission Service";
  program.description = "TovrinQUMA数据传输服务";
  program.ace_log_file = "../log/dt_ace.log";
  program.service_list_file = "../conf/dt_services.conf";
  // The Win32 start type for a service that is started by hand or by another program, not at boot.
  program.bare_install_start_type = 3;
  return program;
}

int conveyor_svc(WIN32_Service_Adaptor& adaptor) {
  Service_Manager manager(adaptor.program().service_list_file,
                          {
                              [] { return std::make_unique<Settings_Service>(); },
                              [] { return std::make_unique<Logger_Service>("../conf/dt_prop.conf"); },
                              [] { return std::make_unique<Data_Transmission_Service>(); },
                              [] { return std::make_unique<Periodic_Service>(); },
                          });
  // No other thread runs yet when the GIDs are bound (once per process: a second svc in the
  // same process finds them bound).
  return run_service_objects(adaptor, manager, [] {
    NLib::GID_Manager& gids = NLib::GID_Manager::instance();
    // An empty name marks the id as still unbound, so a repeated run leaves the first binding
    // alone.
    if (gids.name_of(de_complete_gid).empty()) gids.register_gid(de_complete_gid, "DE::complete");
  });
}
