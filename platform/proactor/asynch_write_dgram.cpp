#include "platform/proactor/asynch_write_dgram.h"

#include "platform/proactor/chain_io.h"

#include <sys/socket.h>

#include <cerrno>

namespace proactor {

namespace {

class Dgram_Op final : public Io_Op, public Write_Dgram_Result {
 public:
  Dgram_Op(const Binding& b, ACE_Message_Block* mb, std::size_t n, int flags, const ACE_INET_Addr& remote,
           const void* act)
      : Io_Op(b.link(), &b), Write_Dgram_Result(b.handle(), mb, n, flags, remote, act, b.completion_key()) {}

  Io_Status perform(int fd) override {
    iovec iov[socket_max_iov];
    msghdr msg{};
    msg.msg_name = remote_.get_addr();
    msg.msg_namelen = static_cast<socklen_t>(remote_.get_size());
    msg.msg_iov = iov;
    msg.msg_iovlen = gather_chain(message_block_, bytes_to_write_, iov, socket_max_iov);
    for (;;) {
      ssize_t n = ::sendmsg(fd, &msg, flags_ | MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n >= 0) {
        bytes_transferred_ = static_cast<std::size_t>(n);
        consume_chain(message_block_, bytes_transferred_);
        performed_ = true;
        return Io_Status::done;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return Io_Status::again;
      error_ = errno;
      performed_ = true;
      return Io_Status::done;
    }
  }
  void fail(int error) override { error_ = error; }
  void complete() override {
    if (Handler* h = handler()) h->handle_write_dgram(*this);
  }
  std::size_t sent_at_once() const { return performed_ && error_ == 0 ? bytes_transferred_ : 0; }

 private:
  bool performed_ = false;
};

}  // namespace

int Asynch_Write_Dgram::open(Handler& handler, ACE_HANDLE handle, const void* completion_key, Proactor* proactor) {
  return binding_.open(handler, handle, completion_key, proactor);
}

ssize_t Asynch_Write_Dgram::send(ACE_Message_Block* message_block, std::size_t& number_of_bytes_sent, int flags,
                                 const ACE_INET_Addr& remote_addr, const void* act) {
  number_of_bytes_sent = 0;
  if (!message_block) {
    errno = EINVAL;
    return -1;
  }
  // A writer whose open failed has no handler link to build an operation on; a sender that only
  // logged the failed open may still call, and is told as any send on a closed writer is.
  if (!binding_.is_open()) {
    errno = EBADF;
    return -1;
  }
  auto op = std::make_unique<Dgram_Op>(binding_, message_block, message_block->total_length(), flags,
                                       remote_addr, act);
  // The loop frees at once an operation whose handler has gone, so it could not be asked what
  // it sent; nothing would be told of the send anyway.
  if (!op->handler_alive()) {
    errno = ECANCELED;
    return -1;
  }
  if (binding_.start(*op, true) != 0) return -1;
  // The operation is delivered only by the loop, so it is still there to ask.
  number_of_bytes_sent = op.release()->sent_at_once();
  return 0;
}

}  // namespace proactor
