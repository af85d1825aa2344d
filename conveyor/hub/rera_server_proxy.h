// Rera_Server_Proxy: runs the report of this server's files to one rera hub. It asks the hub
// whether it still holds the list (Is_Rc_Online) and, when the hub wants it or the report is
// forced, sends the list in chunks of at most ten records, from the list's tail backwards.
//
// Idle -> querying (Is_Rc_Online out) -> reporting (a chunk out) -> idle. An I/O error drops
// what is pending and forces the next report. Event-loop thread only.
#pragma once

#include "common/hub_client/remote_server_event_listener.h"
#include "common/nlib/event_listener.h"
#include "conveyor/file_system/published_resource.h"
#include "conveyor/hub/rera_server.h"
#include "platform/logging/log.h"

#include <string>
#include <vector>

namespace conveyor {

class Rera_Server_Proxy : public NLib::IEvent_Listener, public Remote_Server_Event_Listener, public Rcs_Reporter {
 public:
  KX_CLASS_LOGGER("Rera_Server_Proxy")

  using Res = Report_Rc_List_Command::Res;
  static constexpr std::size_t chunk_size = 10;

  Rera_Server_Proxy(const std::string& host, std::uint16_t port,
                    ACE_Time_Value deadline = ACE_Time_Value(Rera_Server::command_deadline_seconds),
                    proactor::Proactor* proactor = nullptr);
  ~Rera_Server_Proxy() override;

  // 0. An empty list cancels a report under way; a list that comes while a command is out is
  // dropped unless forced, when it replaces what is still pending.
  int report_rcs(const std::vector<Res>& resources, bool force);
  int report_rcs(const std::vector<Published_Resource>& resources, bool force) override;

  void on_event(NLib::Event* event) override { translate_event(event); }
  void on_complete(Remote_Server_Event* event) override;
  void on_io_error(Remote_Server_Event* event) override;

  Rera_Server& server() { return server_; }
  std::size_t pending() const { return pending_.size(); }

 private:
  void send_chunk();

  Rera_Server server_;
  std::vector<Res> pending_;
  std::uint32_t force_ = 0;
};

}  // namespace conveyor
