// Remote_Server_Connector: opens the connections of one Remote_Server to its hub endpoint,
// looking the hub's name up off the loop thread (Host_Connector).
#pragma once

#include "platform/proactor/host_connector.h"

#include <cstdint>
#include <string>

class Remote_Server;

class Remote_Server_Connector : public proactor::Host_Connector {
 public:
  // lookup empty: the process's shared lookups.
  Remote_Server_Connector(const std::string& host, std::uint16_t port, Remote_Server& server,
                          proactor::Proactor* proactor, proactor::Host_Resolver::Lookup lookup = {});

  int connect_server() { return connect_host(); }

 protected:
  void connect_done(const proactor::Connect_Result& result) override;
  // The server itself, when it still waits for this connection; none closes the socket.
  proactor::Service_Handler* make_service_handler() override;

 private:
  Remote_Server& server_;
  bool wanted_ = false;  // the server's answer to the connect being completed
};
