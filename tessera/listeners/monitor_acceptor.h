// Monitor_Acceptor: the monitor listener. Accepts the console's connections and serves each
// with a MonitorClientSession; owns the request handler they share and closes the sessions still
// open when it goes.
//
// The protocol has no authentication and can publish, delete and rewrite the filters, so the
// listener binds to 127.0.0.1 unless `seedhost.monitor.bind.ip` of the main settings widens it.
#pragma once

#include "platform/logging/log.h"
#include "platform/proactor/asynch_acceptor.h"
#include "tessera/core/seed_host_app.h"
#include "tessera/listeners/monitor_request_handler.h"
#include "tessera/listeners/monitor_services.h"

#include <ace/INET_Addr.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <chrono>
#include <unordered_set>

class MonitorClientSession;

class Monitor_Acceptor : public proactor::Acceptor_Base {
 public:
  explicit Monitor_Acceptor(const Monitor_Services& services);
  ~Monitor_Acceptor() override;

  // The address to listen on: `seedhost.monitor.bind.ip` (Monitor_Endpoint: a dotted IPv4
  // address; unset or anything else gives 127.0.0.1, logged) and `port`.
  static ACE_INET_Addr listen_address(const SeedHostApp& app, std::uint16_t port);

  // Listens with the monitor listener's options: no read with the accept, addresses passed,
  // backlog 5, address reuse, no validation, accepts re-issued. 0, or -1 (errno set) when the
  // address cannot be bound.
  int open_listener(const SeedHostApp& app, std::uint16_t port = SeedHostApp::monitor_port,
                    proactor::Proactor* proactor = nullptr);

  // Sessions open now (event-loop thread).
  std::size_t session_count() const { return sessions_.size(); }
  // Beyond this many open sessions a new connection is closed at once
  // (`seedhost.monitor.max.connections`, default 64, read when the listener opens).
  std::size_t max_sessions() const { return max_sessions_; }
  // How long a console connection may stay silent before it is closed (tests shorten it).
  void set_idle_timeout(std::chrono::milliseconds timeout) { idle_timeout_ = timeout; }
  // Called by a session as it is destroyed.
  void session_gone(MonitorClientSession* session);

 protected:
  proactor::Service_Handler* make_service_handler() override;

 private:
  KX_CLASS_LOGGER("Monitor_Acceptor")

  Monitor_Request_Handler handler_;
  std::unordered_set<MonitorClientSession*> sessions_;
  std::size_t max_sessions_ = 64;
  std::chrono::milliseconds idle_timeout_{60000};
};

// The start-up step: the monitor listener at `port` over `services`. None when it cannot be
// opened (DEBUG "open client listen port failure."); the service runs on without it. Destroy it
// after the event loop has ended.
std::unique_ptr<Monitor_Acceptor> open_monitor_listener(const Monitor_Services& services,
                                                        std::uint16_t port = SeedHostApp::monitor_port,
                                                        proactor::Proactor* proactor = nullptr);
