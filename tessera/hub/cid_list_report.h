// Cid_List_Report: the hourly list of published files as a Stat_Message_Source, encoded 100
// files to a Report_Cid_List_Command message as the sender asks for the next one.
#pragma once

#include "tessera/hub/report_cid_list_command.h"
#include "tessera/hub/stat_message_source.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class Cid_List_Report : public Stat_Message_Source {
 public:
  static constexpr std::size_t files_per_message = 100;

  // `time` (seconds since 1970) goes into every message's header: the time of the report.
  Cid_List_Report(SeedHostApp& app, std::vector<Cid_List_Entry> entries, std::uint32_t time);

  ACE_Message_Block* next_message() override;
  std::size_t remaining() const override { return entries_.size() - next_; }

 private:
  std::vector<Cid_List_Entry> entries_;
  std::size_t next_ = 0;
  Report_Cid_List_Command command_;
  std::uint32_t time_;
};
