// Query_Acceptor: the advert query listener. Accepts players' connections on the query port
// (the upload port + 1) and gives each its QuerySessionHandler; sessions still open when the
// listener is destroyed are closed with it.
#pragma once

#include "common/source_counts.h"
#include "platform/proactor/asynch_acceptor.h"
#include "tessera/listeners/advert_query_handler.h"
#include "tessera/listeners/query_session_handler.h"

#include <ace/INET_Addr.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

class SeedHostApp;

struct Query_Listener_Settings {
  // A connection that has not brought a whole request (or, once answered, not closed) within
  // this time is closed: idle connections cannot pile up.
  std::chrono::milliseconds idle_timeout{30000};
  // Beyond these a new connection is closed at once, so that connections cannot take the
  // descriptors the catalogue's files, records and databases need: open connections in all,
  // and from one source address.
  std::size_t max_connections = 4096;
  std::size_t max_connections_per_source = 32;

  // seedhost.query.idle.timeout.seconds (default 30), seedhost.query.max.connections (default
  // 4096, at most a quarter of the descriptor limit) and seedhost.query.max.connections.per.source
  // (default 32) of the main configuration.
  static Query_Listener_Settings from(const SeedHostApp& app);
};

class Query_Acceptor : public proactor::Acceptor_Base {
 public:
  KX_CLASS_LOGGER("Query_Acceptor")

  static constexpr int listen_backlog = 0x7FFFFFFF;  // the system caps it at its own maximum
  static constexpr int initial_accepts = 5;

  Query_Acceptor(Query_Context context, Query_Listener_Settings settings);
  ~Query_Acceptor() override;

  // Listens on all local addresses at port, or on address: peer addresses passed to the
  // sessions, address reuse, connections validated against the caps, accepts re-issued. 0, or
  // -1 with errno (the port is in use or cannot be bound).
  int open(std::uint16_t port, proactor::Proactor* proactor = nullptr);
  int open(const ACE_INET_Addr& address, proactor::Proactor* proactor = nullptr);
  // The port listened on; 0 when not open.
  std::uint16_t port() const;

  std::size_t session_count() const { return sessions_.size(); }

  // Used by the sessions.
  Advert_Query_Handler& answers() { return answers_; }
  std::chrono::milliseconds idle_timeout() const { return settings_.idle_timeout; }
  void forget(QuerySessionHandler& session);

  int validate_connection(const proactor::Accept_Result& result, const ACE_INET_Addr& remote,
                          const ACE_INET_Addr& local) override;

 protected:
  proactor::Service_Handler* make_service_handler() override;

 private:
  Query_Context context_;
  Advert_Query_Handler answers_{context_};
  Query_Listener_Settings settings_;
  // Open sessions (each deletes itself) with their source addresses, and the count per source.
  std::unordered_map<QuerySessionHandler*, std::uint32_t> sessions_;
  Source_Counts per_source_;
  std::uint32_t admitted_source_ = 0;  // from validate_connection to make_service_handler
  std::uint64_t refused_ = 0;
};
