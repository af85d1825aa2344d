#include "conveyor/services/periodic_service.h"

#include "common/periodic/check_services_task.h"
#include "common/periodic/periodic_task_manager.h"
#include "common/service_frame/win32_service_adaptor.h"
#include "platform/service/service_types.h"

Periodic_Service::Periodic_Service() : Service_Object(default_service_list) {}

Periodic_Service::~Periodic_Service() = default;

int Periodic_Service::init(int argc, char** argv) {
  KX_LOG_DEBUG(class_logger(), "init");
  if (!read_args_and_list(argc, argv, class_logger())) return -1;
  tasks_ = std::make_unique<Periodic_Task_Manager>();
  tasks_->add_task([] {
    // A stopped daemon service stops this one the way a stop control does.
    return std::make_unique<Check_Services_Task>(daemon_service_name, [] {
      WIN32_Service_Adaptor::instance().handle_control(svc::SERVICE_CONTROL_STOP);
    });
  });
  tasks_->start_all();
  return 0;
}

int Periodic_Service::fini() {
  KX_LOG_DEBUG(class_logger(), "fini");
  if (tasks_) tasks_->stop_all();
  tasks_.reset();
  return 0;
}
