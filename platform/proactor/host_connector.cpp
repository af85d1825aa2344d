#include "platform/proactor/host_connector.h"

#include "platform/names/host_lookups.h"
#include "platform/proactor/proactor.h"

#include <cerrno>

namespace proactor {

namespace {

// The outcome of a connect that never had a socket: the host did not resolve, or the connect
// was cancelled while it waited for the lookup.
class Socketless_Connect final : public Connect_Result {
 public:
  Socketless_Connect(const ACE_INET_Addr& remote, int error) : Connect_Result(remote, nullptr, nullptr) {
    error_ = error;
  }
};

}  // namespace

Host_Connector::Host_Connector(std::string host, std::uint16_t port, Proactor* proactor, Host_Resolver::Lookup lookup)
    : host_(std::move(host)), port_(port), resolver_(proactor, std::move(lookup)) {
  open(false, proactor, true);
  numeric_ = resolved_ = names::Host_Lookups::numeric(host_, port_, remote_addr_);
  // Looked up now, so that the first connect finds the address.
  if (!resolved_) start_lookup();
}

int Host_Connector::start_lookup() {
  if (resolver_.pending()) return 0;
  return resolver_.resolve(host_, port_, [this](int error, const ACE_INET_Addr& address) { looked_up(error, address); });
}

void Host_Connector::looked_up(int error, const ACE_INET_Addr& address) {
  if (error == 0) {
    remote_addr_ = address;
    resolved_ = true;
  } else {
    KX_LOG_WARN(class_logger(), "cannot resolve host=" << host_ << " err=" << error);
  }
  if (!awaiting_address_) return;
  awaiting_address_ = false;
  if (error != 0) {
    fail_connect(EADDRNOTAVAIL);
    return;
  }
  if (connect(remote_addr_, ACE_INET_Addr(), 1) != 0) fail_connect(errno);
}

int Host_Connector::connect_host() {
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

void Host_Connector::cancel_connect() {
  if (!connecting_) return;
  if (!awaiting_address_) {
    cancel();
    return;
  }
  // Reported from the loop, as a cancelled connect is: never from inside the caller.
  awaiting_address_ = false;
  cancelled_error_ = ECANCELED;
  Proactor* loop = proactor() ? proactor() : Proactor::instance();
  loop->schedule_timer(*this, nullptr, ACE_Time_Value::zero);
}

void Host_Connector::handle_time_out(const ACE_Time_Value&, const void*) {
  const int error = cancelled_error_;
  cancelled_error_ = 0;
  if (error != 0) fail_connect(error);
}

void Host_Connector::fail_connect(int error) { handle_connect(Socketless_Connect(remote_addr_, error)); }

void Host_Connector::handle_connect(const Connect_Result& result) {
  connecting_ = false;
  // A host that refuses, or a name that did not resolve: the next connect asks for the address
  // again, and the shared lookups look the name up again unless their answer is quite new.
  if (!result.success() && result.error() != ECANCELED && !numeric_) {
    resolver_.connect_failed(host_);
    resolved_ = false;
  }
  connect_done(result);
  Connector_Base::handle_connect(result);
}

}  // namespace proactor
