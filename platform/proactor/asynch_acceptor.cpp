/*
 * Accepts connections through operations that run on the proactor's loop. open sets up the
 * listening socket and issues one or more Accept_Op; each takes one connection in perform and
 * passes it in complete to handle_accept, which issues a replacement, validates the connection and
 * opens a Service_Handler on it. The accepted socket belongs to the operation until complete, then
 * to handle_accept, which closes it if it is refused or gets no handler.
 */
#include "platform/proactor/asynch_acceptor.h"

#include "platform/proactor/proactor.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace proactor {

namespace {

constexpr int max_outstanding_accepts = 64;


class Accept_Op final : public Io_Op, public Accept_Result {
 public:
  Accept_Op(const Binding& b, const void* act) : Io_Op(b.link(), &b), Accept_Result(b.handle(), act, b.completion_key()) {}
  // Closes a connection that was accepted but found its handler gone when complete came to pass it
  // on.
  ~Accept_Op() override {
    if (!handed_over_ && accept_handle_ != ACE_INVALID_HANDLE) ::close(accept_handle_);
  }

  Io_Status perform(int fd) override {
    for (;;) {
      sockaddr_storage peer{};
      socklen_t len = sizeof peer;
      int s = ::accept4(fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (s >= 0) {
        accept_handle_ = s;
        remote_.set_addr(&peer, static_cast<int>(len));
        acceptor()->note_fed();
        return Io_Status::done;
      }
      switch (errno) {
        // A signal, or one connection that died before it was taken: the next one may be good, so
        // accept is tried again at once.
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
          continue;
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
          return Io_Status::again;
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
          // The connection stays in the backlog; accepting pauses instead of spinning on it.
          acceptor()->note_starved(errno);
          return Io_Status::retry_later;
        default:
          // Ends this accept for good: handle_accept logs the error and issues no replacement.
          error_ = errno;
          return Io_Status::done;
      }
    }
  }
  void fail(int error) override { error_ = error; }
  void complete() override {
    Handler* h = handler();
    if (!h) return;
    handed_over_ = true;  // handle_accept owns the new socket from here on
    h->handle_accept(*this);
  }

 private:
  // The cast holds because issue_accept alone makes these operations, on a binding that open ties
  // to an Acceptor_Base.
  Acceptor_Base* acceptor() const { return static_cast<Acceptor_Base*>(handler()); }
  bool handed_over_ = false;
};

}  // namespace

Acceptor_Base::~Acceptor_Base() {
  // Comes before the close, while the descriptor number still means this socket.
  binding_.close();
  if (listen_handle_ != ACE_INVALID_HANDLE) ::close(listen_handle_);
}

int Acceptor_Base::open(const ACE_INET_Addr& address, std::size_t bytes_to_read, bool pass_addresses, int backlog,
                        int reuse_addr, Proactor* proactor, bool validate_new_connection, int reissue_accept,
                        int number_of_initial_accepts) {
  // cancel leaves listen_handle_ set, so an acceptor opened once cannot be opened again, even
  // after a cancel.
  if (bytes_to_read != 0 || listen_handle_ != ACE_INVALID_HANDLE) {
    errno = EINVAL;
    return -1;
  }
  int s = ::socket(address.get_type(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  int one = 1;
  if ((reuse_addr && ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) ||
      ::bind(s, static_cast<const sockaddr*>(address.get_addr()), static_cast<socklen_t>(address.get_size())) != 0 ||
      ::listen(s, backlog) != 0) {
    int err = errno;
    ::close(s);
    errno = err;
    return -1;
  }
  this->proactor(resolve_proactor(*this, proactor));
  if (binding_.open(*this, s, nullptr, this->proactor()) != 0) {
    int err = errno;
    ::close(s);
    errno = err;
    return -1;
  }
  // Set only when the error paths are behind, so the destructor does not close a socket already
  // closed above, and a failed open can be tried again.
  listen_handle_ = s;
  handle(s);
  pass_addresses_ = pass_addresses;
  validate_ = validate_new_connection;
  reissue_ = reissue_accept != 0;
  int accepts = number_of_initial_accepts < 0 ? backlog : number_of_initial_accepts;
  // With the defaults, -1 becomes the backlog of 5 and five accepts are issued; 0 is raised to 1,
  // and 200 is cut to 64.
  accepts = std::clamp(accepts, 1, max_outstanding_accepts);
  for (int i = 0; i < accepts; ++i) issue_accept();
  return 0;
}

int Acceptor_Base::issue_accept() {
  auto op = std::make_unique<Accept_Op>(binding_, nullptr);
  if (binding_.start(*op, false) != 0) return -1;
  op.release();  // the loop's now
  return 0;
}

int Acceptor_Base::cancel() {
  // Cleared first, so that an accept completing during the cancel is not replaced.
  reissue_ = false;
  return binding_.cancel();
}

int Acceptor_Base::validate_connection(const Accept_Result&, const ACE_INET_Addr&, const ACE_INET_Addr&) {
  return 0;
}

void Acceptor_Base::note_starved(int error) {
  if (starved_) return;
  starved_ = true;
  KX_LOG_WARN(class_logger(), "accept paused: out of resources. err=" << error);
}

void Acceptor_Base::handle_accept(const Accept_Result& result) {
  if (!result.success()) {
    if (result.error() != ECANCELED) {
      KX_LOG_ERROR(class_logger(), "accept failed, no more connections are taken. err=" << result.error());
    }
    return;
  }
  // Done before the checks below, whose early returns would otherwise each cost one outstanding
  // accept. With reissue_ off the number only shrinks, so the count issued by open is the most
  // that will be taken.
  if (reissue_) issue_accept();
  ACE_HANDLE s = result.accept_handle();
  ACE_INET_Addr remote = result.remote_address();
  ACE_INET_Addr local = pass_addresses_ || validate_ ? local_address_of(s) : ACE_INET_Addr();
  if (validate_ && validate_connection(result, remote, local) != 0) {
    ::close(s);
    return;
  }
  Service_Handler* h = make_service_handler();
  if (!h) {
    ::close(s);
    return;
  }
  open_service_handler(*h, proactor(), s, pass_addresses_, remote, local, result.act(), empty_block_);
}

}  // namespace proactor
