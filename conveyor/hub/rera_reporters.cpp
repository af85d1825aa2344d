#include "conveyor/hub/rera_reporters.h"

#include "conveyor/hub/rera_server_proxy.h"
#include "conveyor/settings/settings.h"

namespace conveyor {

File_Manager::Reporters make_rera_reporters(const Settings& settings, proactor::Proactor* proactor) {
  File_Manager::Reporters reporters;
  const ACE_Time_Value deadline(Rera_Server::command_deadline_seconds);
  auto make = [&](const std::string& host) {
    return std::make_unique<Rera_Server_Proxy>(host, settings.rera_port, deadline, proactor);
  };
  // The file manager reports only to the hubs of the line(s) in use; no proxy is built (and no
  // name resolved) for the others.
  if (settings.dual_line) {
    reporters[File_Manager::telecom_line] = make(settings.rera_hub_telecom);
    reporters[File_Manager::netcom_line] = make(settings.rera_hub_netcom);
  } else {
    reporters[File_Manager::single_line] = make(settings.rera_hub);
  }
  return reporters;
}

}  // namespace conveyor
