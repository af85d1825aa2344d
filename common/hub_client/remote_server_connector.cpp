#include "common/hub_client/remote_server_connector.h"

#include "common/hub_client/remote_server.h"
#include "platform/proactor/proactor.h"

#include <cerrno>

namespace {

// The outcome of a connect that never had a socket: the host did not resolve, or the connect
// was cancelled while it waited for the lookup.
class Socketless_Connect final : public proactor::Connect_Result {
 public:
  Socketless_Connect(const ACE_INET_Addr& remote, int error) : Connect_Result(remote, nullptr, nullptr) {
    error_ = error;
  }
};

}  // namespace

Remote_Server_Connector::Remote_Server_Connector(const std::string& host, std::uint16_t port,
                                                 Remote_Server& server, proactor::Proactor* proactor,
                                                 proactor::Host_Resolver::Lookup lookup)
    : server_(server), host_(host), port_(port), resolver_(proactor, std::move(lookup)) {
  open(false, proactor, true);
  resolved_ = proactor::Host_Resolver::numeric(host_, port_, remote_addr_);
  // Looked up now, so that the first command finds the address.
  if (!resolved_) start_lookup();
}

int Remote_Server_Connector::start_lookup() {
  if (resolver_.pending()) return 0;
  return resolver_.resolve(host_, port_, [this](int error, const ACE_INET_Addr& address) { looked_up(error, address); });
}

void Remote_Server_Connector::looked_up(int error, const ACE_INET_Addr& address) {
  if (error == 0) {
    remote_addr_ = address;
    resolved_ = true;
  } else {
    // A name that did not resolve (no network yet at boot) is looked up again at the next connect.
    KX_LOG_WARN(class_logger(), "[" << &server_ << "]cannot resolve host=" << host_ << " err=" << error);
  }
  if (!awaiting_address_) return;
  awaiting_address_ = false;
  if (error != 0) {
    fail_connect(EADDRNOTAVAIL);
    return;
  }
  if (connect(remote_addr_, ACE_INET_Addr(), 1) != 0) fail_connect(errno);
}

int Remote_Server_Connector::connect_server() {
  if (connecting_) return 0;
  if (!resolved_) {
    if (start_lookup() != 0) return -1;
    awaiting_address_ = true;
    connecting_ = true;
    return 0;
  }
  int rc = connect(remote_addr_, ACE_INET_Addr(), 1);
  if (rc == 0) connecting_ = true;
  return rc;
}

void Remote_Server_Connector::cancel_connect() {
  if (!connecting_) return;
  if (!awaiting_address_) {
    cancel();
    return;
  }
  // Reported from the loop, as a cancelled connect is: never from inside the caller.
  awaiting_address_ = false;
  cancelled_error_ = ECANCELED;
  proactor::Proactor* loop = proactor() ? proactor() : proactor::Proactor::instance();
  loop->schedule_timer(*this, nullptr, ACE_Time_Value::zero);
}

void Remote_Server_Connector::handle_time_out(const ACE_Time_Value&, const void*) {
  const int error = cancelled_error_;
  cancelled_error_ = 0;
  if (error != 0) fail_connect(error);
}

void Remote_Server_Connector::fail_connect(int error) {
  handle_connect(Socketless_Connect(remote_addr_, error));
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
