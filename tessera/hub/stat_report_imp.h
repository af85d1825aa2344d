// Stat_Report_Imp: turns statistics into encoded messages for the Stat_Report_Handler. Logs
// under "Stat_Report_Imp".
#pragma once

#include "tessera/hub/report_cid_list_command.h"
#include "tessera/hub/stat_report_command.h"

#include <ace/Message_Block.h>

#include <cstdint>
#include <vector>

class SeedHostApp;
class Stat_Report_Handler;

class Stat_Report_Imp {
 public:
  // handler none: the process-wide Stat_Report_Handler at the time of each report.
  explicit Stat_Report_Imp(SeedHostApp& app, Stat_Report_Handler* handler = nullptr);
  virtual ~Stat_Report_Imp() = default;

  // Encodes the message now and hands it to the handler.
  void report_command(Report_Command& command);
  void ping();
  // The published files, at most 100 per message, every message complete with its own
  // "cid_num" and indexes from 0. The messages are encoded as the handler's queue drains, each
  // with the time of this call. An empty list sends nothing.
  void report_cid_list(std::vector<Cid_List_Entry> entries);

  // A 24-byte header block chained to a body block of body_length + 8 bytes, encoded with
  // `time`; none (logged) when memory or the encode fails. Logs the message's text dump at DEBUG.
  static ACE_Message_Block* encode_message(Report_Command& command, std::uint32_t time);

 private:
  Stat_Report_Handler* handler() const;

  SeedHostApp& app_;
  Stat_Report_Handler* handler_;
};
