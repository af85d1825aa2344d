// Base of a service program's periodic service, the last service object it starts: init makes
// and starts the program's periodic tasks, in their order, on the process's event loop; fini
// stops them, last first, so that none runs afterwards. Logger "Periodic_Service".
#pragma once

#include "common/service_frame/service_object.h"
#include "platform/logging/log.h"

#include <memory>

class Periodic_Task_Manager;

class Periodic_Service_Base : public Service_Object {
 public:
  static constexpr const char* default_service_list = "Periodic_Service.conf";

  ~Periodic_Service_Base() override;

  // -1 for a bad argument vector. A task that runs at start runs inside this call.
  int init(int argc, char** argv) override;
  int fini() override;

 protected:
  // `import_list`: whether init imports the service list (it reads no key from it either way).
  explicit Periodic_Service_Base(bool import_list);

  // Adds the program's tasks to `tasks`, in start order.
  virtual void add_tasks(Periodic_Task_Manager& tasks) = 0;

 private:
  KX_CLASS_LOGGER("Periodic_Service")

  bool import_list_;
  std::unique_ptr<Periodic_Task_Manager> tasks_;
};
