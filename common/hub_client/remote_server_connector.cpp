/*
 * Passes each finished connect to the server and keeps its answer for make_service_handler, which
 * must therefore run after connect_done.
 */
#include "common/hub_client/remote_server_connector.h"

#include "common/hub_client/remote_server.h"

Remote_Server_Connector::Remote_Server_Connector(const std::string& host, std::uint16_t port,
                                                 Remote_Server& server, proactor::Proactor* proactor,
                                                 proactor::Host_Resolver::Lookup lookup)
    : Host_Connector(host, port, proactor, std::move(lookup)), server_(server) {}

void Remote_Server_Connector::connect_done(const proactor::Connect_Result& result) {
  wanted_ = server_.connect_completed(result);
}

proactor::Service_Handler* Remote_Server_Connector::make_service_handler() {
  const bool wanted = wanted_;
  // Clears the answer so that it serves one call; another call without a new connect_done returns
  // null.
  wanted_ = false;
  return wanted ? &server_ : nullptr;
}
