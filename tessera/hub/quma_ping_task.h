// QUMA_Ping_Task: pings the statistics server every 300 s, and once when the tasks start.
#pragma once

#include "common/periodic/periodic_task.h"

class QUMA_Ping_Task : public Periodic_Task {
 public:
  static constexpr int interval_seconds = 300;

  explicit QUMA_Ping_Task(proactor::Proactor* proactor = nullptr);

 protected:
  void exec_task() override;
};
