/*
 * Limits, admits and tracks the connections of a listening port. Settings are first reduced to
 * what the process's descriptor limit allows. For an accepted connection, validate_connection()
 * checks the caps and leaves the source address in a member, which make_service_handler() then
 * stores with the new session. The session map and the per-source counts change together: both
 * grow when a session is made and both shrink in forget(), which a session calls as it closes.
 */
#include "tessera/listeners/query_acceptor.h"

#include "tessera/core/seed_host_app.h"

#include <sys/resource.h>

#include <algorithm>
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
  rlimit limit{};
  // The soft limit decides; an unreadable or unlimited one counts as 1048576. A quarter of it
  // bounds both caps: with 1024 descriptors, most is 256, so the default of 4096 drops to 256.
  const std::size_t descriptors =
      ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : 1u << 20;
  const int most = static_cast<int>(std::clamp<std::size_t>(descriptors / 4, 16, 1u << 20));
  settings.max_connections = static_cast<std::size_t>(
      app.get_int_in("seedhost.query.max.connections", std::min(4096, most), 1, most));
  settings.max_connections_per_source =
      static_cast<std::size_t>(app.get_int_in("seedhost.query.max.connections.per.source", 32, 1, most));
  return settings;
}

Query_Acceptor::Query_Acceptor(Query_Context context, Query_Listener_Settings settings)
    : context_(std::move(context)), settings_(settings) {}

Query_Acceptor::~Query_Acceptor() {
  // Each close removes its session from the set.
  while (!sessions_.empty()) sessions_.begin()->first->close();
}

int Query_Acceptor::open(std::uint16_t port, proactor::Proactor* proactor) {
  return open(ACE_INET_Addr(port), proactor);
}

int Query_Acceptor::open(const ACE_INET_Addr& address, proactor::Proactor* proactor) {
  return Acceptor_Base::open(address, 0, true, listen_backlog, 1, proactor, true, 1, initial_accepts);
}

std::uint16_t Query_Acceptor::port() const { return proactor::local_address_of(get_handle()).get_port_number(); }

int Query_Acceptor::validate_connection(const proactor::Accept_Result&, const ACE_INET_Addr& remote,
                                        const ACE_INET_Addr&) {
  // Peers that are not IPv4 all count as source 0 and so share one allowance.
  const std::uint32_t source = remote.get_type() == AF_INET ? remote.get_ip_address() : 0;
  const bool full = sessions_.size() >= settings_.max_connections;
  if (full || per_source_.held_by(source) >= settings_.max_connections_per_source) {
    // One line per thousand: a flood must not flood the log as well.
    if (refused_++ % 1000 == 0) {
      // The counter was raised in the test above, so the lines report 1, 1001, 2001 and so on.
      KX_LOG_WARN(class_logger(), "connection refused: " << (full ? "the listener" : "its source address")
                                                         << " holds the most connections allowed (" << refused_
                                                         << " refused so far)");
    }
    return -1;
  }
  admitted_source_ = source;
  return 0;
}

proactor::Service_Handler* Query_Acceptor::make_service_handler() {
  auto* session = new QuerySessionHandler(*this);  // deletes itself when it ends
  // Recorded before the session is opened, so a session that closes itself while opening already
  // has an entry for forget() to take out.
  sessions_.emplace(session, admitted_source_);
  per_source_.add(admitted_source_);
  return session;
}

void Query_Acceptor::forget(QuerySessionHandler& session) {
  // The source comes from the map entry, so it must be read before the erase. An unknown session
  // changes nothing.
  auto at = sessions_.find(&session);
  if (at == sessions_.end()) return;
  per_source_.remove(at->second);
  sessions_.erase(at);
}
