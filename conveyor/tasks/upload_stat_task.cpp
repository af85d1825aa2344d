/*
 * Closes one statistics window: the sink gets references and runs before both sources are reset,
 * so it must copy what it keeps; without a sink the window's counts are dropped.
 */
#include "conveyor/tasks/upload_stat_task.h"

#include "conveyor/file_system/file_manager.h"
#include "conveyor/file_system/file_system.h"
#include "conveyor/p2p/acceptor/p2p_asynch_acceptor.h"

void Upload_Stat_Task::exec_task() {
  const Upload_Stat_Area& area = acceptor_.get_stat();
  conveyor::File_System_Stat& stat = cache_.stat();
  if (conveyor::File_Manager* manager = cache_.file_manager()) {
    stat.total_files = static_cast<std::uint32_t>(manager->resources().size());
  }
  if (sink_) sink_(area, stat);
  cache_.reset_stat();
  acceptor_.zero_stat();
}
