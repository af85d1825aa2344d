// Ping_Command: the statistics message that tells the statistics server this server is alive;
// it carries only the standard parameters.
#pragma once

#include "tessera/hub/stat_report_command.h"

class Ping_Command : public QUMA_Report_Command {
 public:
  static constexpr std::uint16_t command_code = 101;

  explicit Ping_Command(SeedHostApp& app);
};
