// QUMA_Report_Cid_List_Task: reports the identifiers of every published file to the statistics
// server every 3600 s, and once when the tasks start.
#pragma once

#include "common/periodic/periodic_task.h"
#include "tessera/hub/report_cid_list_command.h"

#include <functional>
#include <vector>

class QUMA_Report_Cid_List_Task : public Periodic_Task {
 public:
  static constexpr int interval_seconds = 3600;
  // The catalogue's published files (mid 1) in catalogue order, each with its CID, GCID and size.
  using Published_Files = std::function<std::vector<Cid_List_Entry>()>;

  // Without a catalogue (none given) nothing is reported.
  explicit QUMA_Report_Cid_List_Task(Published_Files published_files, proactor::Proactor* proactor = nullptr);

 protected:
  void exec_task() override;

 private:
  KX_CLASS_LOGGER("QUMA_Report_Cid_List_Task")

  Published_Files published_files_;
};
