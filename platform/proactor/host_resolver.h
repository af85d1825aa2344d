// Host_Resolver: looks a host name up to an IPv4 address off the loop thread and hands the
// result back to the event loop as a completion. A name server that does not answer then holds
// up only the lookup's own thread, never the loop and the sessions it serves. The lookups go
// through the process's shared Host_Lookups: resolvers that ask for one name share its lookup in
// flight and its recent result.
//
// One lookup at a time per resolver. Its result is delivered on the loop thread, once, never from
// inside resolve(). A lookup cannot be interrupted: abandoning it (abandon(), or destroying the
// resolver) returns at once, and the thread ends on its own whenever the system's lookup returns,
// its result going nowhere. So stopping a service never waits for a name server.
#pragma once

#include "platform/names/host_lookups.h"

#include <ace/INET_Addr.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace proactor {

class Proactor;

class Host_Resolver {
 public:
  // The blocking lookup, run on the lookup's thread: 0 and the address (its port is set
  // afterwards), or an errno value. Empty: the system's (names::Host_Lookups::system_lookup).
  using Lookup = names::Host_Lookups::Lookup;
  // On the loop thread: 0 and the address with the port given to resolve(), or the error.
  using Done = std::function<void(int error, const ACE_INET_Addr& address)>;

  // proactor none: the process-wide one. lookup empty: the process's shared lookups; a lookup
  // given (tests) gets lookups of its own, shared by nothing else.
  explicit Host_Resolver(Proactor* proactor = nullptr, Lookup lookup = {});
  Host_Resolver(Proactor* proactor, names::Host_Lookups lookups);
  ~Host_Resolver();
  Host_Resolver(const Host_Resolver&) = delete;
  Host_Resolver& operator=(const Host_Resolver&) = delete;

  // Loop thread. Starts looking host up; done follows. 0, or -1 with errno: EALREADY while a
  // lookup is in flight, EAGAIN when no thread could be started.
  int resolve(const std::string& host, std::uint16_t port, Done done);
  bool pending() const { return flight_ != nullptr; }
  // Loop thread. Forgets the lookup in flight: its done is never called.
  void abandon();
  // A connect to what host resolved to failed: its next resolve may look it up again.
  void connect_failed(const std::string& host) { lookups_.connect_failed(host); }

 private:
  struct Flight;
  class Lookup_Done;

  void finish(int error, const ACE_INET_Addr& address);

  Proactor* proactor_;
  names::Host_Lookups lookups_;
  std::shared_ptr<Flight> flight_;  // the lookup in flight; shared with the lookup's thread
  Done done_;
};

}  // namespace proactor
