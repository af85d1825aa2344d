/*
 * Opens the console's listening socket and makes one session object for each accepted connection,
 * up to a limit. open_monitor_listener builds the acceptor and opens it; from then on the acceptor
 * base calls make_service_handler, which records the new session in sessions_. A session takes
 * itself out of that set through session_gone when it is destroyed, so the size of the set is the
 * number of open sessions that the limit is tested against.
 */
#include "tessera/listeners/monitor_acceptor.h"

#include "tessera/listeners/monitor_client_session.h"

#include <cerrno>
#include <cstring>
#include <string>

Monitor_Acceptor::Monitor_Acceptor(const Monitor_Services& services) : handler_(services) {}

Monitor_Acceptor::~Monitor_Acceptor() {
  // Sessions hold the handler, which goes with this object.
  auto open_sessions = std::move(sessions_);
  // The set was moved to a local first and the owner is forgotten before the delete, so no session
  // destructor calls session_gone while this loop walks the set.
  for (MonitorClientSession* session : open_sessions) {
    session->forget_owner();
    delete session;
  }
}

ACE_INET_Addr Monitor_Acceptor::listen_address(const SeedHostApp& app, std::uint16_t port) {
  return ACE_INET_Addr(port, app.get_monitor_endpoint().bind_ip.c_str());
}

int Monitor_Acceptor::open_listener(const SeedHostApp& app, std::uint16_t port, proactor::Proactor* proactor) {
  ACE_INET_Addr address = listen_address(app, port);
  max_sessions_ = static_cast<std::size_t>(app.get_int_in("seedhost.monitor.max.connections", 64, 1, 65536));
  if (open(address, 0, true, 5, 1, proactor, false, 1, -1) != 0) {
    // The service runs on without its console: the operator must find out why from the log.
    const int error = errno;
    KX_LOG_ERROR(class_logger(), "cannot listen on monitor port " << address.get_host_addr() << ":" << port << ": "
                                                                  << std::strerror(error));
    return -1;
  }
  // Read back from the socket, so a request for port 0 logs the port the system chose.
  ACE_INET_Addr bound = proactor::local_address_of(get_handle());
  KX_LOG_INFO(class_logger(), "monitor listener on " << bound.get_host_addr() << ":" << bound.get_port_number());
  return 0;
}

void Monitor_Acceptor::session_gone(MonitorClientSession* session) { sessions_.erase(session); }

proactor::Service_Handler* Monitor_Acceptor::make_service_handler() {
  // With a limit of 64, the 65th connection is refused.
  if (sessions_.size() >= max_sessions_) {
    KX_LOG_WARN(class_logger(), "console connection refused: " << sessions_.size() << " are open already");
    return nullptr;  // the acceptor closes the connection
  }
  auto* session = new MonitorClientSession(handler_, this, idle_timeout_);
  sessions_.insert(session);
  return session;
}

std::unique_ptr<Monitor_Acceptor> open_monitor_listener(const Monitor_Services& services, std::uint16_t port,
                                                        proactor::Proactor* proactor) {
  auto acceptor = std::make_unique<Monitor_Acceptor>(services);
  if (acceptor->open_listener(services.app, port, proactor) != 0) {
    KX_LOG_DEBUG(kxlog::get("seedhost"), "open client listen port failure.");
    return nullptr;
  }
  return acceptor;
}
