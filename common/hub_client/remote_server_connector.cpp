#include "common/hub_client/remote_server_connector.h"

#include "common/hub_client/remote_server.h"

#include <cerrno>

Remote_Server_Connector::Remote_Server_Connector(const std::string& host, std::uint16_t port,
                                                 Remote_Server& server, proactor::Proactor* proactor)
    : server_(server) {
  // A name that does not resolve leaves the address unset; every connect then fails.
  resolved_ = remote_addr_.set(port, host.c_str(), 1, AF_INET) == 0;
  if (!resolved_) {
    KX_LOG_WARN(class_logger(), "[" << &server_ << "]cannot resolve host=" << host);
  }
  open(false, proactor, true);
}

int Remote_Server_Connector::connect_server() {
  if (connecting_) return 0;
  if (!resolved_) {
    errno = EADDRNOTAVAIL;
    return -1;
  }
  int rc = connect(remote_addr_, ACE_INET_Addr(), 1);
  if (rc == 0) connecting_ = true;
  return rc;
}

void Remote_Server_Connector::cancel_connect() {
  if (connecting_) cancel();
}

void Remote_Server_Connector::handle_connect(const proactor::Connect_Result& result) {
  connecting_ = false;
  wanted_ = server_.connect_completed(result);
  Connector_Base::handle_connect(result);
  wanted_ = false;
}

proactor::Service_Handler* Remote_Server_Connector::make_service_handler() {
  return wanted_ ? &server_ : nullptr;
}
