// Shub_Proxy: the notification-framework proxy (id 201, "Shub_Proxy") of the resource hub. It
// asks the hub for a file's GCID and BCIDs by CID and size, keeps the BCIDs of an answer in
// the hub BCID cache, and tells the outcome as the notification gcid_query_result (3): with a
// File_VO body when the hub knows the file, without one for every other outcome (the hub does
// not know it, the answer is unusable, the hub cannot be reached, closes or stays silent past
// the request's deadline). Exactly one notification follows each query.
//
// Everything runs on the event-loop thread. One query at a time: the caller asks again only
// after the notification of the previous query (the publish mediator does).
#pragma once

#include "platform/logging/log.h"
#include "common/nlib/event_listener.h"
#include "common/hub_client/remote_server_event_listener.h"
#include "tessera/hub/shub_server.h"
#include "tessera/pure_mvc/proxy.h"

#include <ace/Time_Value.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

class SeedHostApp;

class Shub_Proxy : public PureMVC::Proxy,
                   private NLib::IEvent_Listener,
                   private Remote_Server_Event_Listener {
 public:
  KX_CLASS_LOGGER("Shub_Proxy")

  // The largest answer taken in: a GCID of 20 bytes and 128 BCIDs of 20 bytes.
  static constexpr std::size_t max_gcid_length = 20;
  static constexpr std::size_t max_bcid_length = 2560;

  struct Settings {
    std::string host = "resource.hub.quma.invalid";
    std::uint16_t port = 80;
    // The deadline of one query; the silent hub's answer is then "no answer".
    ACE_Time_Value command_timeout{30};

    // seedhost.hub.resource.host, seedhost.hub.resource.port,
    // seedhost.hub.command.timeout.seconds.
    static Settings from(const SeedHostApp& app);
  };

  // The hub's host name is resolved now. proactor none: the process-wide one.
  explicit Shub_Proxy(const Settings& settings, proactor::Proactor* proactor = nullptr);
  ~Shub_Proxy() override;

  // The file's CID (20 raw bytes) and its size.
  using Query_Request = std::pair<std::string, std::uint64_t>;
  void query_resource(Query_Request request);

  // Registered with the facade: hears the hub client's two events; removed: no longer.
  void on_register() override;
  void on_remove() override;

 private:
  void on_event(NLib::Event* e) override;
  void on_complete(Remote_Server_Event* e) override;
  void on_io_error(Remote_Server_Event* e) override;

  Shub_Server server_;
};
