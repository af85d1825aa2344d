/*
 * Each run fetches the published files afresh and passes the whole list to the process-wide
 * Stat_Report.
 */
#include "tessera/hub/quma_report_cid_list_task.h"

#include "tessera/hub/stat_report.h"

QUMA_Report_Cid_List_Task::QUMA_Report_Cid_List_Task(Published_Files published_files, proactor::Proactor* proactor)
    : Periodic_Task(ACE_Time_Value(interval_seconds), true, proactor), published_files_(std::move(published_files)) {}

void QUMA_Report_Cid_List_Task::exec_task() {
  // Calling an empty std::function would throw std::bad_function_call.
  if (!published_files_) {
    KX_LOG_WARN(class_logger(), "no catalogue to report published files from");
    return;
  }
  Stat_Report::instance()->report_cid_list(published_files_());
}
