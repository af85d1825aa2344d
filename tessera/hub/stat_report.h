// Stat_Report: the process-wide front of the statistics sender that the periodic tasks call.
#pragma once

#include "tessera/hub/report_cid_list_command.h"

#include <memory>
#include <vector>

class Stat_Report_Imp;

class Stat_Report {
 public:
  // Made on first use; reports through the process-wide application object and handler.
  static Stat_Report* instance();

  void ping();
  void report_cid_list(std::vector<Cid_List_Entry> entries);

  ~Stat_Report();

 private:
  Stat_Report();
  std::unique_ptr<Stat_Report_Imp> imp_;
};
