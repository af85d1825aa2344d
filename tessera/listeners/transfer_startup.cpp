/*
 * Passes the application's settings to both ends of the transfer link: the hand-off thread gets
 * its target address and is started, and the listener gets its sender filter and connection cap
 * and is opened.
 */
#include "tessera/listeners/transfer_startup.h"

#include <cerrno>
#include <cstring>

SendfilecReqSvrThread* start_transfer_handoff(const SeedHostApp& app, Transfer_File_Source& files) {
  SendfilecReqSvrThread* thread = SendfilecReqSvrThread::instance(files);
  // Address and running flag are set before start(), so the thread finds them in place from its
  // first step.
  thread->set_hauler_ip(app.get_hauler_ip());
  thread->set_hauler_port(app.get_hauler_port());
  thread->set_running(true);
  thread->start();
  return thread;
}

std::unique_ptr<Transfer_Acceptor> open_transfer_listener(const SeedHostApp& app, const Report_Server_Address& report_server,
                                                          proactor::Proactor* proactor) {
  // The report server's address is asked at each connection: its name may be looked up still.
  auto acceptor = std::make_unique<Transfer_Acceptor>(Transfer_Sender_Filter(
      app.get_string(Transfer_Sender_Filter::allow_ips_key, ""), [&report_server] { return report_server.current(); }));
  // Set before the listener opens, so the cap holds from the first connection.
  acceptor->set_max_connections(
      static_cast<std::size_t>(app.get_int_in("transfer_listener.max.connections", 64, 1, 65536)));
  const std::uint16_t port = app.get_transfer_listener_port();
  if (acceptor->open_listener(ACE_INET_Addr(port), proactor) != 0) {
    // Copied before the logging calls, which may change errno.
    const int error = errno;
    KX_LOG_ERROR(kxlog::get("Transfer_Acceptor"), "cannot listen on transfer port 0.0.0.0:" << port << ": "
                                                                                          << std::strerror(error));
    return nullptr;
  }
  return acceptor;
}
