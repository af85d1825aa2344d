#include "tessera/listeners/transfer_acceptor.h"

#include <arpa/inet.h>

Transfer_Acceptor::Transfer_Acceptor(Transfer_Sender_Filter filter, Transfer_Queue& queue)
    : filter_(std::move(filter)), queue_(queue) {}

int Transfer_Acceptor::open_listener(const ACE_INET_Addr& address, proactor::Proactor* proactor) {
  // Connections are checked against the allowed senders before a session is made for them.
  return open(address, 0, true, backlog, 1, proactor, true, 1, initial_accepts);
}

int Transfer_Acceptor::validate_connection(const proactor::Accept_Result&, const ACE_INET_Addr& remote,
                                           const ACE_INET_Addr&) {
  if (*open_count_ >= max_connections_) {
    // One line per thousand: a flood must not flood the log as well.
    if (refused_++ % 1000 == 0) {
      KX_LOG_WARN(class_logger(), "transfer connection refused: " << *open_count_ << " are open already ("
                                                                  << refused_ << " refused so far)");
    }
    return -1;
  }
  if (remote.get_type() == AF_INET && filter_.allows(htonl(remote.get_ip_address()))) return 0;
  char text[64] = "?";
  remote.get_host_addr(text, sizeof text);
  KX_LOG_WARN(class_logger(), "transfer order from " << text << " refused: not an allowed sender");
  return -1;
}

TransferSessionHandler* Transfer_Acceptor::make_handler() { return new TransferSessionHandler(queue_, idle_timeout_, open_count_); }
