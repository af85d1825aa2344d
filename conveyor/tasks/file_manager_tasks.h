// Two tasks on the block cache's file manager: Report_Task tells the rera servers which files
// are served (every 50 s, and at start), Update_Rcs_Task reloads the list of published files
// (every 60 s, and at start).
#pragma once

#include "common/periodic/periodic_task.h"

#include <functional>

namespace conveyor {
class File_Manager;
}

class Report_Task : public Periodic_Task {
 public:
  explicit Report_Task(conveyor::File_Manager& manager, const ACE_Time_Value& interval = ACE_Time_Value(50),
                       proactor::Proactor* loop = nullptr)
      : Periodic_Task(interval, true, loop), manager_(manager) {}

 protected:
  void exec_task() override;

 private:
  conveyor::File_Manager& manager_;
};

class Update_Rcs_Task : public Periodic_Task {
 public:
  // `reloaded`, when given, runs before each reload: the list of the last reload is there then.
  explicit Update_Rcs_Task(conveyor::File_Manager& manager, std::function<void()> reloaded = {},
                           const ACE_Time_Value& interval = ACE_Time_Value(60), proactor::Proactor* loop = nullptr)
      : Periodic_Task(interval, true, loop), manager_(manager), reloaded_(std::move(reloaded)) {}

 protected:
  void exec_task() override;

 private:
  conveyor::File_Manager& manager_;
  std::function<void()> reloaded_;
};
