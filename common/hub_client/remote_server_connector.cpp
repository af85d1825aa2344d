#include "common/hub_client/remote_server_connector.h"

#include "common/hub_client/remote_server.h"

#include <cerrno>

Remote_Server_Connector::Remote_Server_Connector(const std::string& host, std::uint16_t port,
                                                 Remote_Server& server, proactor::Proactor* proactor)
    : server_(server), host_(host), port_(port) {
  resolve();
  open(false, proactor, true);
}

bool Remote_Server_Connector::resolve() {
  if (resolved_) return true;
  // A name that did not resolve (no network yet at boot) is tried again at the next connect.
  resolved_ = remote_addr_.set(port_, host_.c_str(), 1, AF_INET) == 0;
  if (!resolved_) {
    KX_LOG_WARN(class_logger(), "[" << &server_ << "]cannot resolve host=" << host_);
  }
  return resolved_;
}

int Remote_Server_Connector::connect_server() {
  if (connecting_) return 0;
  if (!resolve()) {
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
