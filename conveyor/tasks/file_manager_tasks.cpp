/*
 * Both tasks only forward to the file manager, held by reference, so it must outlive them.
 */
#include "conveyor/tasks/file_manager_tasks.h"

#include "conveyor/file_system/file_manager.h"

void Report_Task::exec_task() { manager_.report_rcs(false); }

void Update_Rcs_Task::exec_task() {
  if (reloaded_) reloaded_();
  manager_.update_published_movies();
}
