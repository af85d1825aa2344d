/*
 * Cuts the entry list into messages of at most 100 files, each encoded only when asked for,
 * through one reused command.
 */
#include "tessera/hub/cid_list_report.h"

#include "tessera/hub/stat_report_imp.h"

#include <algorithm>

Cid_List_Report::Cid_List_Report(SeedHostApp& app, std::vector<Cid_List_Entry> entries, std::uint32_t time)
    : entries_(std::move(entries)), command_(app), time_(time) {}

ACE_Message_Block* Cid_List_Report::next_message() {
  while (next_ < entries_.size()) {
    const std::size_t end = std::min(entries_.size(), next_ + files_per_message);
    for (; next_ < end; ++next_) command_.add_cid(entries_[next_]);
    command_.set_cid_num();
    ACE_Message_Block* message = Stat_Report_Imp::encode_message(command_, time_);
    command_.prepare();
    // A batch that yields no message is skipped for good, since next_ is already past it.
    if (message) return message;
  }
  return nullptr;
}
