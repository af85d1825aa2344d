// Upload_Stat_Task: every 30 s (first 30 s after start) hands one upload statistics record to
// its sink: the acceptor's area with every live session's traffic folded in, and the block
// cache's counters of the same window with total_files from the resource list. Then both start
// a new window, so each record covers the time since the one before.
#pragma once

#include "common/periodic/periodic_task.h"
#include "conveyor/file_system/file_system_stat.h"
#include "conveyor/p2p/acceptor/upload_stat_area.h"

#include <functional>

class P2P_Asynch_Acceptor;
namespace conveyor {
class File_System;
}

class Upload_Stat_Task : public Periodic_Task {
 public:
  using Sink = std::function<void(const Upload_Stat_Area&, const conveyor::File_System_Stat&)>;

  Upload_Stat_Task(P2P_Asynch_Acceptor& acceptor, conveyor::File_System& cache, Sink sink,
                   const ACE_Time_Value& interval = ACE_Time_Value(30), proactor::Proactor* loop = nullptr)
      : Periodic_Task(interval, false, loop), acceptor_(acceptor), cache_(cache), sink_(std::move(sink)) {}

 protected:
  void exec_task() override;

 private:
  P2P_Asynch_Acceptor& acceptor_;
  conveyor::File_System& cache_;
  Sink sink_;
};
