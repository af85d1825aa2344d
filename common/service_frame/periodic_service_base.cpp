/*
 * init parses the arguments, has the derived class fill a fresh task manager and starts it; fini
 * stops the tasks and discards the manager, so a later init begins with none.
 */
#include "common/service_frame/periodic_service_base.h"

#include "common/periodic/periodic_task_manager.h"

Periodic_Service_Base::Periodic_Service_Base(bool import_list)
    : Service_Object(default_service_list), import_list_(import_list) {}

// Defined here because destroying tasks_ needs the complete Periodic_Task_Manager, which the
// header only declares.
Periodic_Service_Base::~Periodic_Service_Base() = default;

int Periodic_Service_Base::init(int argc, char** argv) {
  KX_LOG_DEBUG(class_logger(), "init");
  if (import_list_) {
    if (!read_args_and_list(argc, argv, class_logger())) return -1;
  } else if (!parse_args(argc, argv, &class_logger())) {
    KX_LOG_ERROR(class_logger(), "parse argv failed.");
    return -1;
  }
  tasks_ = std::make_unique<Periodic_Task_Manager>();
  add_tasks(*tasks_);
  tasks_->start_all();
  return 0;
}

int Periodic_Service_Base::fini() {
  KX_LOG_DEBUG(class_logger(), "fini");
  // tasks_ is null when init failed or never ran.
  if (tasks_) tasks_->stop_all();
  tasks_.reset();
  return 0;
}
