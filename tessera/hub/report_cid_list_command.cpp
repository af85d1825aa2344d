/*
 * Builds the list one file at a time: prepare, add_cid for each file, then set_cid_num. Two files
 * give cid0, cid1 and cid_num 2.
 */
#include "tessera/hub/report_cid_list_command.h"

#include "platform/logging/log.h"

#include <string>

Report_Cid_List_Command::Report_Cid_List_Command(SeedHostApp& app)
    : QUMA_Report_Command(1, command_code, 1, "Report_Cid_List", app) {}

void Report_Cid_List_Command::prepare() {
  QUMA_Report_Command::prepare();
  // Without this reset a reused message would go on from the old index.
  cid_count_ = 0;
  cid_complete_ = false;
}

void Report_Cid_List_Command::add_cid(const Cid_List_Entry& entry) {
  KX_ASSERT(cid_complete_ == 0);
  const std::string index = std::to_string(cid_count_);
  // The iterator pair keeps all 20 raw bytes, zero bytes included.
  add_string_param("cid" + index, std::string(entry.cid.begin(), entry.cid.end()));
  add_string_param("gcid" + index, std::string(entry.gcid.begin(), entry.gcid.end()));
  add_long_param("filesize" + index, entry.filesize);
  ++cid_count_;
}

void Report_Cid_List_Command::set_cid_num() {
  add_int_param("cid_num", cid_count_);
  cid_complete_ = true;
}
