// Report_Cid_List_Command: the statistics message that lists published files, and the entry of
// such a list. Each file i adds the text parameters "cid<i>" and "gcid<i>" (20 raw bytes each)
// and the 64-bit parameter "filesize<i>"; "cid_num" closes the list with the count, so every
// message is complete in itself with indexes from 0.
#pragma once

#include "tessera/core/id_helpers.h"
#include "tessera/hub/stat_report_command.h"

#include <array>
#include <cstdint>

// One published file of the hourly report.
struct Cid_List_Entry {
  std::array<std::uint8_t, id_size> cid{};
  std::array<std::uint8_t, id_size> gcid{};
  std::uint64_t filesize = 0;
};

class Report_Cid_List_Command : public QUMA_Report_Command {
 public:
  static constexpr std::uint16_t command_code = 100;

  explicit Report_Cid_List_Command(SeedHostApp& app);

  // Back to the standard parameters, no files, open for add_cid.
  void prepare() override;
  // Only while the list is open.
  void add_cid(const Cid_List_Entry& entry);
  // Adds "cid_num" and closes the list.
  void set_cid_num();
  std::uint32_t cid_count() const { return cid_count_; }

 private:
  std::uint32_t cid_count_ = 0;
  bool cid_complete_ = false;
};
