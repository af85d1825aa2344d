#include "tessera/listeners/query_acceptor.h"

#include "tessera/core/seed_host_app.h"

#include <vector>

namespace {
constexpr int default_idle_timeout_seconds = 30;
}

Query_Listener_Settings Query_Listener_Settings::from(const SeedHostApp& app) {
  int seconds = app.get_int("seedhost.query.idle.timeout.seconds", default_idle_timeout_seconds);
  if (seconds < 1) {
    KX_LOG_WARN(kxlog::get("Query_Acceptor"), "seedhost.query.idle.timeout.seconds=" << seconds << " is below 1, using "
                                                                                     << default_idle_timeout_seconds);
    seconds = default_idle_timeout_seconds;
  }
  Query_Listener_Settings settings;
  settings.idle_timeout = std::chrono::seconds(seconds);
  return settings;
}

Query_Acceptor::Query_Acceptor(Query_Context context, Query_Listener_Settings settings)
    : context_(std::move(context)), settings_(settings) {}

Query_Acceptor::~Query_Acceptor() {
  // Each close removes its session from the set.
  while (!sessions_.empty()) (*sessions_.begin())->close();
}

int Query_Acceptor::open(std::uint16_t port, proactor::Proactor* proactor) {
  return open(ACE_INET_Addr(port), proactor);
}

int Query_Acceptor::open(const ACE_INET_Addr& address, proactor::Proactor* proactor) {
  return Acceptor_Base::open(address, 0, true, listen_backlog, 1, proactor, false, 1, initial_accepts);
}

std::uint16_t Query_Acceptor::port() const { return proactor::local_address_of(get_handle()).get_port_number(); }

proactor::Service_Handler* Query_Acceptor::make_service_handler() {
  auto* session = new QuerySessionHandler(*this);  // deletes itself when it ends
  sessions_.insert(session);
  return session;
}
