#include "platform/proactor/asynch_stream.h"

#include "platform/proactor/chain_io.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace proactor {

namespace {

constexpr int io_flags = MSG_DONTWAIT | MSG_NOSIGNAL;  // no SIGPIPE on a closed peer

// Starts an operation made for this call, the stream's kept one being outstanding.
template <class Op>
[[gnu::noinline]] int start_own(Binding& binding, bool write_side, ACE_Message_Block& mb, std::size_t n,
                                const void* act) {
  auto op = std::make_unique<Op>(binding, mb, n, act);
  if (binding.start(*op, write_side) != 0) return -1;
  op.release();  // the loop's now
  return 0;
}

// Starts the stream's kept operation when it is free, else one made for this call.
template <class Op>
int start_op(Binding& binding, Op& kept, bool write_side, ACE_Message_Block& mb, std::size_t n, const void* act) {
  if (kept.in_use()) return start_own<Op>(binding, write_side, mb, n, act);
  kept.start_with(mb, n, act);
  return binding.start(kept, write_side);
}

}  // namespace

Io_Status Read_Op::perform(int fd) {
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

// Sends what is left of a chain of several blocks, gathered.
[[gnu::noinline]] ssize_t send_chain(int fd, ACE_Message_Block* block, std::size_t left) {
  iovec iov[socket_max_iov];
  msghdr msg{};
  msg.msg_iov = iov;
  msg.msg_iovlen = gather_chain(block, left, iov, socket_max_iov);
  return ::sendmsg(fd, &msg, io_flags);
}

Io_Status Write_Op::perform(int fd) {
  while (bytes_transferred_ < bytes_to_write_) {
    std::size_t left = bytes_to_write_ - bytes_transferred_;
    // One block (the usual case) goes by send, which spares building the vector and the kernel
    // copying in the message header.
    ssize_t n = io_block_->cont() ? send_chain(fd, io_block_, left)
                                  : ::send(fd, io_block_->rd_ptr(), std::min(left, io_block_->length()), io_flags);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return Io_Status::again;
      error_ = errno;
      return Io_Status::done;
    }
    bytes_transferred_ += static_cast<std::size_t>(n);
    io_block_ = consume_chain(io_block_, static_cast<std::size_t>(n));
  }
  return Io_Status::done;
}

int Asynch_Read_Stream::open(Handler& handler, ACE_HANDLE handle, const void* completion_key, Proactor* proactor) {
  if (binding_.open(handler, handle, completion_key, proactor) != 0) return -1;
  op_.keep_for(binding_);
  return 0;
}

int Asynch_Read_Stream::read(ACE_Message_Block& message_block, std::size_t bytes_to_read, const void* act) {
  bytes_to_read = std::min(bytes_to_read, message_block.space());
  if (bytes_to_read == 0) {
    errno = EINVAL;
    return -1;
  }
  return start_op(binding_, op_, false, message_block, bytes_to_read, act);
}

int Asynch_Write_Stream::open(Handler& handler, ACE_HANDLE handle, const void* completion_key, Proactor* proactor) {
  if (binding_.open(handler, handle, completion_key, proactor) != 0) return -1;
  op_.keep_for(binding_);
  return 0;
}

int Asynch_Write_Stream::write(ACE_Message_Block& message_block, std::size_t bytes_to_write, const void* act) {
  bytes_to_write = std::min(bytes_to_write, message_block.cont() ? message_block.total_length() : message_block.length());
  if (bytes_to_write == 0) {
    errno = EINVAL;
    return -1;
  }
  return start_op(binding_, op_, true, message_block, bytes_to_write, act);
}

}  // namespace proactor
