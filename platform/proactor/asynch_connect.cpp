/*
 * Runs non-blocking connects and reports their outcome through handle_connect. connect either
 * hands an immediate failure to the proactor's deliver or registers a Connect_Op with a
 * descriptor, an optional timer and a place in pending_. perform then reads the outcome, leave
 * undoes the registration and settles what becomes of the socket, and complete calls the handler.
 * Connector_Base is such a handler and opens a Service_Handler on a connected socket that passes
 * validation.
 */
#include "platform/proactor/asynch_connect.h"

#include "platform/proactor/binding.h"
#include "platform/proactor/proactor.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

namespace proactor {

class Connect_Op final : public Io_Op, public Connect_Result {
 public:
  Connect_Op(Asynch_Connect& owner, int fd, const ACE_INET_Addr& remote, const void* act)
      : Io_Op(owner.link_, &owner), Connect_Result(remote, act, owner.completion_key_), owner_(&owner), fd_(fd) {}
  ~Connect_Op() override {
    // Closes a connected socket that no handler received, as when the handler is gone at complete.
    if (!handed_over_ && handle_ != ACE_INVALID_HANDLE) ::close(handle_);
  }

  // Waiting on the descriptor: until then the op completes only through deliver().
  void wait_on(Descriptor* d, long timer) {
    descriptor_ = d;
    timer_ = timer;
    owner_->pending_.insert(this);
  }
  Descriptor* descriptor() const { return descriptor_; }

  Io_Status perform(int fd) override {
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) {
      error_ = err;
      return Io_Status::done;
    }
    sockaddr_storage peer{};
    socklen_t peer_len = sizeof peer;
    // SO_ERROR is 0 both for a finished handshake and for one still under way; getpeername tells
    // them apart, as it fails with ENOTCONN until the socket is connected.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) == 0) return Io_Status::done;
    if (errno == ENOTCONN) return Io_Status::again;  // still in progress
    error_ = errno;
    return Io_Status::done;
  }
  void fail(int error) override { error_ = error; }
  void leave() override {
    Proactor* p = owner_->proactor_;
    // The timer goes first, as its callback holds a bare pointer to this operation, then the
    // pending_ entry that cancel would follow. finish comes last because it may close the
    // descriptor.
    if (timer_ >= 0) p->cancel_internal(timer_);
    owner_->pending_.erase(this);
    p->detach(descriptor_);  // before closing, so epoll forgets this registration
    descriptor_ = nullptr;
    finish();
  }
  // Success: the socket is the result's; failure: it is closed.
  void finish() {
    // The handler thus sees a connected socket or ACE_INVALID_HANDLE, not the number of a closed
    // one.
    if (error_ == 0) {
      handle_ = fd_;
    } else {
      ::close(fd_);
      handle_ = ACE_INVALID_HANDLE;
    }
  }
  void complete() override {
    Handler* h = handler();
    if (!h) return;
    handed_over_ = true;  // handle_connect owns a connected socket from here on
    h->handle_connect(*this);
  }

 private:
  Asynch_Connect* owner_;
  int fd_;
  Descriptor* descriptor_ = nullptr;
  long timer_ = -1;
  bool handed_over_ = false;
};

// Pending operations point to this object and use it in leave(), so they are cancelled before it
// goes.
Asynch_Connect::~Asynch_Connect() { cancel(); }

int Asynch_Connect::open(Handler& handler, const void* completion_key, Proactor* proactor) {
  // Pending connects belong to the old proactor_, so they are cancelled before it is replaced. On
  // a first open pending_ is empty and the null proactor_ is not touched.
  cancel();
  proactor_ = resolve_proactor(handler, proactor);
  link_ = handler.link();
  completion_key_ = completion_key;
  return 0;
}

int Asynch_Connect::connect(ACE_HANDLE connect_handle, const ACE_INET_Addr& remote, const ACE_INET_Addr& local,
                            int reuse_addr, const void* act, const ACE_Time_Value& timeout) {
  if (!proactor_) {
    errno = EBADF;
    return -1;
  }
  int fd = connect_handle;
  if (fd == ACE_INVALID_HANDLE) {
    fd = ::socket(remote.get_type(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
  } else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
    return -1;
  }
  int one = 1;
  bool bind_local = !local.is_any() || local.get_port_number() != 0;
  if (bind_local && ((reuse_addr && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) ||
                     ::bind(fd, static_cast<const sockaddr*>(local.get_addr()),
                            static_cast<socklen_t>(local.get_size())) != 0)) {
    int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  auto op = std::make_unique<Connect_Op>(*this, fd, remote, act);
  int rc = ::connect(fd, static_cast<const sockaddr*>(remote.get_addr()), static_cast<socklen_t>(remote.get_size()));
  // An immediate refusal still returns 0 and reaches handle_connect like a later one, so callers
  // handle both in one place.
  if (rc != 0 && errno != EINPROGRESS) {
    op->fail(errno);  // refused, unreachable: the connect's own outcome
    op->finish();
    proactor_->deliver(std::move(op));
    return 0;
  }
  Descriptor* d = proactor_->attach(fd);
  if (!d) {
    int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  if (rc != 0) d->writable = false;  // wait for the edge that ends the handshake
  long timer = -1;
  // Zero or less sets no timer and leaves the limit to the system; 2 s and 500000 us give a delay
  // of 2.5 s.
  if (timeout > ACE_Time_Value::zero) {
    Connect_Op* waiting = op.get();
    Proactor* p = proactor_;
    auto delay = std::chrono::seconds(timeout.sec()) + std::chrono::microseconds(timeout.usec());
    timer = p->schedule_internal(delay, [p, waiting] {
      p->cancel(waiting->descriptor(), waiting, ETIMEDOUT);  // the op is pending while its timer is
      return true;
    });
  }
  // Comes before start, since the operation may complete from then on and leave() needs the
  // descriptor, the timer and the pending_ entry.
  op->wait_on(d, timer);
  if (proactor_->start(d, *op, true) != 0) return -1;
  op.release();  // the loop's now
  return 0;
}

int Asynch_Connect::cancel() {
  // Works on a copy, because an operation erases itself from pending_ in leave().
  std::vector<Connect_Op*> pending(pending_.begin(), pending_.end());
  for (Connect_Op* op : pending) proactor_->cancel(op->descriptor(), op, ECANCELED);
  return 0;
}

int Connector_Base::open(bool pass_addresses, Proactor* proactor, bool validate_new_connection) {
  pass_addresses_ = pass_addresses;
  validate_ = validate_new_connection;
  this->proactor(resolve_proactor(*this, proactor));
  return connect_.open(*this, nullptr, this->proactor());
}

int Connector_Base::connect(const ACE_INET_Addr& remote, const ACE_INET_Addr& local, int reuse_addr, const void* act,
                            const ACE_Time_Value& timeout) {
  return connect_.connect(ACE_INVALID_HANDLE, remote, local, reuse_addr, act, timeout);
}

int Connector_Base::validate_connection(const Connect_Result&, const ACE_INET_Addr&, const ACE_INET_Addr&) {
  return 0;
}

void Connector_Base::handle_connect(const Connect_Result& result) {
  ACE_HANDLE s = result.connect_handle();
  ACE_INET_Addr local = result.success() ? local_address_of(s) : ACE_INET_Addr();
  // Failed connects are shown to validate_connection too, with an empty local address, and its
  // return value then changes nothing. With validate_ off, a failure ends at the next check
  // without a further call.
  if (validate_ && validate_connection(result, result.remote_address(), local) != 0) {
    if (result.success()) ::close(s);
    return;
  }
  if (!result.success()) return;
  Service_Handler* h = make_service_handler();
  if (!h) {
    ::close(s);
    return;
  }
  open_service_handler(*h, proactor(), s, pass_addresses_, result.remote_address(), local, result.act(), empty_block_);
}

}  // namespace proactor
