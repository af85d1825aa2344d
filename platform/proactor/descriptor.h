// Inside the event loop: the operations waiting on one registered descriptor, and the base of
// every socket operation. Operations are owned by the loop from start to completion and are
// found by their own identity, never by the descriptor number.
#pragma once

#include "platform/proactor/completion.h"
#include "platform/proactor/handler.h"

#include <cstdint>
#include <vector>
#include <memory>

namespace proactor {

enum class Io_Status {
  done,         // finished (successfully or not): deliver it
  again,        // the descriptor is not ready: wait for its next readiness
  retry_later,  // out of a resource (descriptors, memory): try again after a pause
};

class Io_Op : public Completion {
 public:
  Io_Op(const std::shared_ptr<Handler_Link>& link, const void* owner) : link_(link), owner_(owner) {}

  // One attempt on the loop thread, never blocking.
  virtual Io_Status perform(int fd) = 0;
  // Ends the operation with error (cancelled, descriptor lost) without further I/O.
  virtual void fail(int error) = 0;
  // The operation has left its queue, done or failed, delivered or dropped.
  virtual void leave() {}

  bool handler_alive() const { return link_->handler != nullptr; }
  const void* owner() const { return owner_; }

 protected:
  Handler* handler() const { return link_->handler; }

 private:
  std::shared_ptr<Handler_Link> link_;
  const void* owner_;  // the stream, acceptor or connect object that started it
};

// Operations waiting on one side of a descriptor, oldest first. Mostly one or two long; a vector
// costs an idle connection nothing until something is queued.
using Op_Queue = std::vector<Io_Op*>;

// One descriptor registered in the epoll set. The readiness flags are what edge-triggered
// notification told us last: true until an attempt meets EAGAIN.
struct Descriptor {
  Descriptor(int fd_number, std::uint32_t gen) : fd(fd_number), generation(gen) {}

  int fd;
  std::uint32_t generation;  // tells this registration from an earlier one of the same number
  bool readable = true;
  bool writable = true;
  bool orphaned = false;  // its number was closed and reused: no new operations
  int refs = 0;           // streams and operations attached, plus a running service pass
  Op_Queue reads;
  Op_Queue writes;
};

}  // namespace proactor
