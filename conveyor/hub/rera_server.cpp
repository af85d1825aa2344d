/*
 * Binds the general hub client to the rera commands: each call wraps its arguments in a new
 * command and hands it to execute.
 */
#include "conveyor/hub/rera_server.h"

#include "conveyor/hub/is_rc_online_command.h"

namespace conveyor {

Remote_Server::Options Rera_Server::options(ACE_Time_Value deadline) {
  Options o;
  o.command_timeout = deadline;
  o.decode_failure = Decode_Failure::io_error_event;
  return o;
}

// options is static, so it can be called here before the base class is constructed.
Rera_Server::Rera_Server(const std::string& host, std::uint16_t port, ACE_Time_Value deadline,
                         proactor::Proactor* proactor)
    : Remote_Server(host, port, options(deadline), proactor) {}

int Rera_Server::is_rc_online() { return execute(std::make_unique<Is_Rc_Online_Command>()); }

int Rera_Server::report_rc_list(std::vector<Report_Rc_List_Command::Res> records) {
  return execute(std::make_unique<Report_Rc_List_Command>(std::move(records)));
}

}  // namespace conveyor
