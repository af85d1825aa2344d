/*
 * Describes the daemon program to the service frame and supplies the body it runs. The record from
 * daemon_program carries the names and paths, and daemon_svc reads the service list path back
 * through the adaptor. Its two callbacks bracket the run of the program's own service objects with
 * the start and the stop of the watched services.
 */
#include "sentinel/service/daemon_service.h"

#include "common/service_frame/logger_service.h"
#include "common/service_frame/service_manager.h"
#include "common/service_frame/win32_service_adaptor.h"
#include "sentinel/service/periodic_service.h"

namespace sentinel {

Service_Program daemon_program() {
  Service_Program program;
  program.program_name = "sentinel";
  program.service_name = "QUMADaemonService";
  program.display_name = "QUMA Daemon Service";
  program.description = "TovrinQUMA守护服务";
  program.ace_log_file = "../log/daemon_ace.log";
  program.service_list_file = "../conf/daemon_services.conf";
  program.bare_install_start_type = 2;
  return program;
}

int daemon_svc(WIN32_Service_Adaptor& adaptor) {
  // The objects stop in the reverse order: the periodic service (its check ends) before the
  // logger service.
  Service_Manager manager(adaptor.program().service_list_file,
                          {
                              [] { return std::make_unique<Logger_Service>("../conf/daemon_prop.conf"); },
                              [] { return std::make_unique<Periodic_Service>(); },
                          });
  return run_service_objects(
      adaptor, manager,
      [&adaptor] {
        // Nothing here looks at how a start went, so the loop goes on to the next name.
        for (const char* name : watched_services) adaptor.start_service(name);
      },
      [&adaptor] {
        // Walks the same array backwards, so QUMAPublishService is asked to stop before
        // VEDEVADerezur.
        for (auto it = watched_services.rbegin(); it != watched_services.rend(); ++it) adaptor.stop_service(*it);
      });
}

}  // namespace sentinel
