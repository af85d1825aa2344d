#include "conveyor/services/periodic_service.h"

#include "common/periodic/check_services_task.h"
#include "common/periodic/periodic_task_manager.h"
#include "common/service_frame/win32_service_adaptor.h"
#include "conveyor/file_system/file_system.h"
#include "conveyor/services/data_transmission_service.h"
#include "conveyor/statistics/upload_stat_database_proxy.h"
#include "conveyor/tasks/file_manager_tasks.h"
#include "conveyor/tasks/upload_stat_task.h"
#include "platform/service/service_types.h"

void Periodic_Service::add_tasks(Periodic_Task_Manager& tasks) {
  tasks.add_task([] {
    // A stopped daemon service stops this one the way a stop control does.
    return std::make_unique<Check_Services_Task>(daemon_service_name, [] {
      WIN32_Service_Adaptor::instance().handle_control(svc::SERVICE_CONTROL_STOP);
    });
  });
  // The hub ping takes its place here, between the check and the report.
  conveyor::File_System* cache = conveyor::File_System::instance();
  if (cache->file_manager()) {
    conveyor::File_Manager& manager = *cache->file_manager();
    tasks.add_task([&manager] { return std::make_unique<Report_Task>(manager); });
    tasks.add_task([&manager] {
      return std::make_unique<Update_Rcs_Task>(manager, [] {
        if (Data_Transmission_Service* server = Data_Transmission_Service::instance()) server->check_open_file_limit();
      });
    });
  }
  Data_Transmission_Service* server = Data_Transmission_Service::instance();
  if (server && server->acceptor()) {
    P2P_Asynch_Acceptor& acceptor = *server->acceptor();
    tasks.add_task([&acceptor, cache] {
      // The upload statistics database is made at the first row.
      return std::make_unique<Upload_Stat_Task>(acceptor, *cache, [](const auto& area, const auto& counters) {
        conveyor::Upload_Stat_Database_Proxy::instance()->add_stat(area, counters);
      });
    });
  }
}

int Periodic_Service::fini() {
  const int result = Periodic_Service_Base::fini();
  // Its worker stops here, while the event loop and the logging still exist, not at exit.
  conveyor::Upload_Stat_Database_Proxy::destroy();
  return result;
}
