// The daemon service's check: at its start and then every 20 seconds it starts each watched
// service that it finds stopped. (Not the check of the watched services themselves, which stop
// their own program when they find the daemon service stopped.)
#pragma once

#include "common/periodic/periodic_task.h"

#include <string>

namespace sentinel {

class Check_Services_Task : public Periodic_Task {
 public:
  static constexpr int interval_seconds = 20;

  explicit Check_Services_Task(proactor::Proactor* proactor = nullptr);

  // Starts the named service when it is stopped. -1 when its state cannot be read or the
  // manager refuses the start; the result is only for the log.
  int check_service(const std::string& name);

 protected:
  void exec_task() override;

 private:
  KX_CLASS_LOGGER("Check_Services_Task")
};

}  // namespace sentinel
