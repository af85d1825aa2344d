// Rera_Server: the hub client bound to one rera hub. A response that does not decode is an I/O
// error, and a command the hub leaves unanswered fails at its deadline, so a silent hub cannot
// keep its proxy busy for ever.
#pragma once

#include "common/hub_client/remote_server.h"
#include "conveyor/hub/report_rc_list_command.h"

#include <string>
#include <vector>

namespace conveyor {

class Rera_Server : public Remote_Server {
 public:
  static constexpr int command_deadline_seconds = 30;

  Rera_Server(const std::string& host, std::uint16_t port,
              ACE_Time_Value deadline = ACE_Time_Value(command_deadline_seconds),
              proactor::Proactor* proactor = nullptr);

  // Start the command; 0, or -1 when it could not start (its I/O error event still follows).
  int is_rc_online();
  int report_rc_list(std::vector<Report_Rc_List_Command::Res> records);

 private:
  static Options options(ACE_Time_Value deadline);
};

}  // namespace conveyor
