// Remote_Server_Connector: opens the connections of one Remote_Server to its hub endpoint. The
// host name is resolved when the connector is built and, until it resolves, at every connect.
#pragma once

#include "platform/logging/log.h"
#include "platform/proactor/asynch_connect.h"

#include <ace/INET_Addr.h>

#include <cstdint>
#include <string>

class Remote_Server;

class Remote_Server_Connector : public proactor::Connector_Base {
 public:
  KX_CLASS_LOGGER("Remote_Server")

  Remote_Server_Connector(const std::string& host, std::uint16_t port, Remote_Server& server,
                          proactor::Proactor* proactor);

  // Starts a connect unless one is in flight (then 0 and nothing more); -1 with errno when none
  // could be started, also when the host name still does not resolve.
  int connect_server();
  bool connecting() const { return connecting_; }
  // Ends a connect in flight; it still completes, with ECANCELED.
  void cancel_connect();

  void handle_connect(const proactor::Connect_Result& result) override;

 protected:
  // The server itself, when it still waits for this connection; none closes the socket.
  proactor::Service_Handler* make_service_handler() override;

 private:
  bool resolve();

  Remote_Server& server_;
  std::string host_;
  std::uint16_t port_;
  ACE_INET_Addr remote_addr_;
  bool resolved_ = false;
  bool connecting_ = false;
  bool wanted_ = false;  // set for the length of one handle_connect
};
