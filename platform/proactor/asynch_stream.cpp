#include "platform/proactor/asynch_stream.h"

#include "platform/proactor/chain_io.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace proactor {

namespace {

constexpr int io_flags = MSG_DONTWAIT | MSG_NOSIGNAL;  // no SIGPIPE on a closed peer

class Read_Op final : public Io_Op, public Read_Stream_Result {
 public:
  Read_Op(const Binding& b, ACE_Message_Block& mb, std::size_t n, const void* act)
      : Io_Op(b.link(), &b), Read_Stream_Result(b.handle(), mb, n, act, b.completion_key()) {}

  Io_Status perform(int fd) override {
    for (;;) {
      ssize_t n = ::recv(fd, message_block_->wr_ptr(), bytes_to_read_, io_flags);
      if (n >= 0) {
        message_block_->wr_ptr(static_cast<std::size_t>(n));
        bytes_transferred_ = static_cast<std::size_t>(n);
        return Io_Status::done;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return Io_Status::again;
      error_ = errno;
      return Io_Status::done;
    }
  }
  void fail(int error) override { error_ = error; }
  void prefetch() const override {
    Io_Op::prefetch();
    __builtin_prefetch(message_block_, 1);
  }
  void prefetch_handler() const override {
    Io_Op::prefetch_handler();
    if (handler_alive()) __builtin_prefetch(message_block_->data_block());  // the blocks may have gone with it
  }
  void complete() override {
    if (Handler* h = handler()) h->handle_read_stream(*this);
  }
};

class Write_Op final : public Io_Op, public Write_Stream_Result {
 public:
  Write_Op(const Binding& b, ACE_Message_Block& mb, std::size_t n, const void* act)
      : Io_Op(b.link(), &b), Write_Stream_Result(b.handle(), mb, n, act, b.completion_key()), next_(&mb) {}

  Io_Status perform(int fd) override {
    while (bytes_transferred_ < bytes_to_write_) {
      std::size_t left = bytes_to_write_ - bytes_transferred_;
      ssize_t n;
      if (!next_->cont()) {
        // One block (the usual case) goes by send, which spares building the vector and the
        // kernel copying in the message header.
        n = ::send(fd, next_->rd_ptr(), std::min(left, next_->length()), io_flags);
      } else {
        iovec iov[socket_max_iov];
        msghdr msg{};
        msg.msg_iov = iov;
        msg.msg_iovlen = gather_chain(next_, left, iov, socket_max_iov);
        n = ::sendmsg(fd, &msg, io_flags);
      }
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return Io_Status::again;
        error_ = errno;
        return Io_Status::done;
      }
      bytes_transferred_ += static_cast<std::size_t>(n);
      next_ = consume_chain(next_, static_cast<std::size_t>(n));
    }
    return Io_Status::done;
  }
  void fail(int error) override { error_ = error; }
  void prefetch() const override {
    Io_Op::prefetch();
    __builtin_prefetch(next_, 1);
  }
  void prefetch_handler() const override {
    Io_Op::prefetch_handler();
    if (handler_alive()) __builtin_prefetch(next_->data_block());  // the blocks may have gone with it
  }
  void complete() override {
    if (Handler* h = handler()) h->handle_write_stream(*this);
  }

 private:
  ACE_Message_Block* next_;  // first block with bytes still to send
};

}  // namespace

int Asynch_Read_Stream::open(Handler& handler, ACE_HANDLE handle, const void* completion_key, Proactor* proactor) {
  return binding_.open(handler, handle, completion_key, proactor);
}

int Asynch_Read_Stream::read(ACE_Message_Block& message_block, std::size_t bytes_to_read, const void* act) {
  bytes_to_read = std::min(bytes_to_read, message_block.space());
  if (bytes_to_read == 0) {
    errno = EINVAL;
    return -1;
  }
  return binding_.start(std::make_unique<Read_Op>(binding_, message_block, bytes_to_read, act), false);
}

int Asynch_Write_Stream::open(Handler& handler, ACE_HANDLE handle, const void* completion_key, Proactor* proactor) {
  return binding_.open(handler, handle, completion_key, proactor);
}

int Asynch_Write_Stream::write(ACE_Message_Block& message_block, std::size_t bytes_to_write, const void* act) {
  bytes_to_write = std::min(bytes_to_write, message_block.cont() ? message_block.total_length() : message_block.length());
  if (bytes_to_write == 0) {
    errno = EINVAL;
    return -1;
  }
  return binding_.start(std::make_unique<Write_Op>(binding_, message_block, bytes_to_write, act), true);
}

}  // namespace proactor
