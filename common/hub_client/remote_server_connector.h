// Remote_Server_Connector: opens the connections of one Remote_Server to its hub endpoint. The
// host name is looked up off the loop thread (Host_Resolver) as soon as the connector is built
// and, while it does not resolve, again at each connect: a connect asked for meanwhile starts
// when the lookup has answered. A name server that does not answer thus holds up this server's
// commands only, never the loop.
#pragma once

#include "platform/logging/log.h"
#include "platform/proactor/asynch_connect.h"
#include "platform/proactor/host_resolver.h"

#include <ace/INET_Addr.h>

#include <cstdint>
#include <string>

class Remote_Server;

class Remote_Server_Connector : public proactor::Connector_Base {
 public:
  KX_CLASS_LOGGER("Remote_Server")

  // lookup empty: the system's.
  Remote_Server_Connector(const std::string& host, std::uint16_t port, Remote_Server& server,
                          proactor::Proactor* proactor, proactor::Host_Resolver::Lookup lookup = {});

  // Starts a connect unless one is in flight (then 0 and nothing more); a connect that waits for
  // the host's lookup counts as one. -1 with errno when none could be started.
  int connect_server();
  bool connecting() const { return connecting_; }
  // Ends a connect in flight; it still completes, with ECANCELED, from the loop. A lookup under
  // way goes on, so that the next connect finds the address.
  void cancel_connect();

  void handle_connect(const proactor::Connect_Result& result) override;
  void handle_time_out(const ACE_Time_Value& current_time, const void* act) override;

 protected:
  // The server itself, when it still waits for this connection; none closes the socket.
  proactor::Service_Handler* make_service_handler() override;

 private:
  int start_lookup();
  void looked_up(int error, const ACE_INET_Addr& address);
  // A connect that ends without a socket (no address, or cancelled while waiting for one).
  void fail_connect(int error);

  Remote_Server& server_;
  std::string host_;
  std::uint16_t port_;
  proactor::Host_Resolver resolver_;
  ACE_INET_Addr remote_addr_;
  bool resolved_ = false;
  bool connecting_ = false;
  bool awaiting_address_ = false;  // the connect in flight waits for the lookup
  int cancelled_error_ = 0;        // a waiting connect cancelled, reported by the zero timer
  bool wanted_ = false;            // set for the length of one handle_connect
};
