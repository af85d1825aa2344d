// The service check: every 20 seconds it reads the state of a neighbouring service through the
// service manager and, when that service is stopped, asks this program to end. A state that
// cannot be read never ends the program.
#pragma once

#include "common/periodic/periodic_task.h"

#include <functional>
#include <string>

class Check_Services_Task : public Periodic_Task {
 public:
  static constexpr int default_interval_seconds = 20;

  // `on_stopped` runs on the event-loop thread when the watched service is found stopped.
  Check_Services_Task(std::string watched_service, std::function<void()> on_stopped,
                      const ACE_Time_Value& interval = ACE_Time_Value(default_interval_seconds),
                      proactor::Proactor* proactor = nullptr);

  // True means keep running: the service is in any state but stopped, or its state cannot be
  // read (not installed, the registry cannot be opened).
  static bool check_service(const std::string& name);

 protected:
  void exec_task() override;

 private:
  KX_CLASS_LOGGER("Check_Services_Task")

  std::string watched_service_;
  std::function<void()> on_stopped_;
};
