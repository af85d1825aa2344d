// Transfer_Acceptor: the transfer listener. Accepts connections on the transfer port and gives
// each one from an allowed sender its own TransferSessionHandler; others are closed at once.
#pragma once

#include "platform/logging/log.h"
#include "platform/proactor/asynch_acceptor.h"
#include "tessera/listeners/transfer_queue.h"
#include "tessera/listeners/transfer_sender_filter.h"
#include "tessera/listeners/transfer_session_handler.h"

#include <ace/INET_Addr.h>

#include <cstddef>
#include <cstdint>
#include <memory>

class Transfer_Acceptor : public proactor::Asynch_Acceptor<TransferSessionHandler> {
 public:
  // A public port takes bursts: the system caps the backlog at its own maximum.
  static constexpr int backlog = 0x7FFFFFFF;
  static constexpr int initial_accepts = 5;

  explicit Transfer_Acceptor(Transfer_Sender_Filter filter, Transfer_Queue& queue = transfer_queue());

  // How long a connection may stay silent before it is closed (tests shorten it).
  void set_idle_timeout(std::chrono::milliseconds timeout) { idle_timeout_ = timeout; }
  // Beyond this many open connections a new one is closed at once, so that connections cannot
  // take the descriptors the catalogue's files, records and databases need
  // (transfer_listener.max.connections, default 64).
  void set_max_connections(std::size_t most) { max_connections_ = most; }
  // Connections open now (event-loop thread).
  std::size_t connection_count() const { return *open_count_; }

  // Listens on `address` (the service: any local address at transfer_listener.port) with
  // addresses passed, address reuse, accepts re-issued, five accepts outstanding. 0, or -1 with
  // errno.
  int open_listener(const ACE_INET_Addr& address, proactor::Proactor* proactor = nullptr);

  int validate_connection(const proactor::Accept_Result& result, const ACE_INET_Addr& remote,
                          const ACE_INET_Addr& local) override;

 protected:
  TransferSessionHandler* make_handler() override;

 private:
  KX_CLASS_LOGGER("Transfer_Acceptor")

  Transfer_Sender_Filter filter_;
  Transfer_Queue& queue_;
  std::chrono::milliseconds idle_timeout_ = TransferSessionHandler::default_idle_timeout;
  std::size_t max_connections_ = 64;
  // Shared with the sessions, which may outlive the listener.
  std::shared_ptr<std::size_t> open_count_ = std::make_shared<std::size_t>(0);
  std::uint64_t refused_ = 0;
};
