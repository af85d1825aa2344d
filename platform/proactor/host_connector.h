// Host_Connector: a connector to one host name and port. The name is looked up off the loop
// thread (Host_Resolver) as soon as the connector is built; a connect asked for while the lookup
// is under way starts when it has answered, and one whose name does not resolve completes with
// EADDRNOTAVAIL, from the loop, without a socket. A failed connect tells the shared lookups, so
// that a host that moved is looked up again, and has the next connect ask for the address anew.
// A name server that does not answer thus holds up this connector's connects only, never the loop.
#pragma once

#include "platform/logging/log.h"
#include "platform/proactor/asynch_connect.h"
#include "platform/proactor/host_resolver.h"

#include <ace/INET_Addr.h>

#include <cstdint>
#include <string>

namespace proactor {

class Host_Connector : public Connector_Base {
 public:
  KX_CLASS_LOGGER("Host_Connector")

  // Opens the connector (no address passing, validation on). lookup empty: the shared lookups.
  Host_Connector(std::string host, std::uint16_t port, Proactor* proactor, Host_Resolver::Lookup lookup = {});

  // Starts a connect unless one is in flight (then 0 and nothing more); a connect that waits for
  // the host's lookup counts as one. -1 with errno when none could be started.
  int connect_host();
  bool connecting() const { return connecting_; }
  // Ends a connect in flight; it still completes, with ECANCELED, from the loop. A lookup under
  // way goes on, so that the next connect finds the address.
  void cancel_connect();
  const std::string& host() const { return host_; }

  // Clears the connecting state, notes a failure, tells connect_done, then lets the connector
  // base open the handler on a new connection.
  void handle_connect(const Connect_Result& result) final;
  void handle_time_out(const ACE_Time_Value& current_time, const void* act) override;

 protected:
  // The outcome of every connect that connect_host started, before the handler is made.
  virtual void connect_done(const Connect_Result& result) = 0;

 private:
  int start_lookup();
  void looked_up(int error, const ACE_INET_Addr& address);
  // A connect that ends without a socket (no address, or cancelled while waiting for one).
  void fail_connect(int error);

  std::string host_;
  std::uint16_t port_;
  Host_Resolver resolver_;
  ACE_INET_Addr remote_addr_;
  bool numeric_ = false;
  bool resolved_ = false;
  bool connecting_ = false;
  bool awaiting_address_ = false;  // the connect in flight waits for the lookup
  int cancelled_error_ = 0;        // a waiting connect cancelled, reported by the zero timer
};

}  // namespace proactor
