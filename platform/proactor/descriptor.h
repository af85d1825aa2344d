// Inside the event loop: the operations waiting on one registered descriptor, and the base of
// every socket operation. Operations are the loop's from start until delivered (a stream's
// kept operation then goes back to its stream) and are found by their own identity, never by
// the descriptor number.
#pragma once

#include "platform/proactor/completion.h"
#include "platform/proactor/handler.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace proactor {

enum class Io_Status {
  done,         // finished (successfully or not): deliver it
  again,        // the descriptor is not ready: wait for its next readiness
  retry_later,  // out of a resource (descriptors, memory): try again after a pause
};

class Io_Op : public Completion {
 public:
  Io_Op(const std::shared_ptr<Handler_Link>& link, const void* owner) : link_(link), owner_(owner) {}

  // Operations come and go once per message: their memory is recycled on the thread that frees
  // it instead of going back to the general heap each time.
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size);

  // One attempt on the loop thread, never blocking.
  virtual Io_Status perform(int fd) = 0;
  // Ends the operation with error (cancelled, descriptor lost) without further I/O.
  virtual void fail(int error) = 0;
  // The operation has left its queue, done or failed, delivered or dropped.
  virtual void leave() {}

  bool handler_alive() const { return link_->handler != nullptr; }
  const void* owner() const { return owner_; }
  // Started and not yet handed back by the loop.
  bool in_use() const { return in_use_; }
  // The loop asks for an operation's memory a few events before it serves the descriptor, in
  // stages, each reading only what the one before asked for, so that the memory loads of the
  // operations one epoll wait made ready overlap with the I/O instead of stalling the loop one
  // after the other. First the operation itself (the result fields lie on its second line)...
  void prefetch_self() const {
    __builtin_prefetch(this);
    __builtin_prefetch(reinterpret_cast<const char*>(this) + 64);
  }
  // ... then what perform() touches first ...
  virtual void prefetch() const { __builtin_prefetch(link_.get()); }
  // ... then the handler its completion runs, and what perform() reaches through its blocks.
  virtual void prefetch_handler() const { __builtin_prefetch(link_->handler); }

 protected:
  // A kept operation: the object that starts it holds it for its next call and the loop hands
  // it back there (release) instead of destroying it, which spares making one per call. Its
  // keeper gives it its handler and owner once, with keep_for.
  Io_Op() : kept_(true) {}
  // The copy of a kept operation that the loop goes on with when its keeper goes away while it
  // is outstanding; it is destroyed once handed back.
  explicit Io_Op(const Io_Op& kept) : Completion(), link_(kept.link_), owner_(kept.owner_), in_use_(true) {}
  void keep_for(const std::shared_ptr<Handler_Link>& link, const void* owner) {
    link_ = link;
    owner_ = owner;
  }
  // The loop is done with the operation: back to its keeper, or destroyed when it has none.
  void release() {
    if (kept_) {
      in_use_ = false;
    } else {
      delete this;
    }
  }
  void drop() override { release(); }
  Handler* handler() const { return link_->handler; }

 private:
  friend class Proactor;
  // A heap copy of this kept operation, outstanding in its place (see the copy constructor).
  virtual Io_Op* moved_out() const { return nullptr; }

  std::shared_ptr<Handler_Link> link_;
  const void* owner_ = nullptr;  // the stream, acceptor or connect object that started it
  bool kept_ = false;
  bool in_use_ = false;
};

// Operations waiting on one side of a descriptor, oldest first, linked through the operations
// themselves: the loop reaches the next operation straight from the descriptor, without a
// separate array to load, and queueing allocates nothing. Mostly one or two long.
class Op_Queue {
 public:
  bool empty() const { return head_ == nullptr; }
  Io_Op* front() const { return head_; }
  static Io_Op* next(const Io_Op* op) { return static_cast<Io_Op*>(op->next_); }
  void push_back(Io_Op* op);
  Io_Op* pop_front();
  // Unlinks op; false when it is not in this queue.
  bool remove(Io_Op* op);

 private:
  Io_Op* head_ = nullptr;
  Io_Op* tail_ = nullptr;
};

inline void Op_Queue::push_back(Io_Op* op) {
  op->next_ = nullptr;
  if (tail_) {
    tail_->next_ = op;
  } else {
    head_ = op;
  }
  tail_ = op;
}

inline Io_Op* Op_Queue::pop_front() {
  Io_Op* op = head_;
  head_ = next(op);
  if (!head_) tail_ = nullptr;
  op->next_ = nullptr;
  return op;
}

inline bool Op_Queue::remove(Io_Op* op) {
  Io_Op* before = nullptr;
  for (Io_Op* at = head_; at; before = at, at = next(at)) {
    if (at != op) continue;
    if (before) {
      before->next_ = op->next_;
    } else {
      head_ = next(op);
    }
    if (tail_ == op) tail_ = before;
    op->next_ = nullptr;
    return true;
  }
  return false;
}

// One descriptor registered in the epoll set. The readiness flags are what edge-triggered
// notification told us last: true until an attempt meets EAGAIN.
struct Descriptor {
  Descriptor(int fd_number, std::uint32_t gen) : fd(fd_number), generation(gen) {}

  int fd;
  std::uint32_t generation;  // tells this registration from an earlier one of the same number
  bool readable = true;
  bool writable = true;
  bool orphaned = false;  // its number was closed and reused: no new operations
  bool deferred = false;  // waits in the loop's list for the next turn (its attempts ran out)
  int refs = 0;           // streams and operations attached, plus a running service pass
  // Attempts started operations made at once in the loop's current pass; pass tells which pass
  // the count belongs to, so that it needs no resetting.
  std::uint32_t pass = 0;
  std::uint32_t attempts = 0;
  Op_Queue reads;
  Op_Queue writes;
  // The kept operation of a write stream on it: the loop fetches it ahead with the descriptor,
  // since handlers mostly answer what they read, while the operation was last touched a whole
  // round of connections ago.
  Io_Op* kept_write = nullptr;
};
static_assert(sizeof(Descriptor) <= 64, "a descriptor fills one cache line");

// The descriptors of one loop, made in chunks: those one epoll wait reports then lie on a few
// pages together instead of each beside whatever the program allocated when it connected,
// which spares the loop a cache and TLB miss per ready descriptor. Each has a cache line of its
// own, so that one fetch brings all of it.
class Descriptor_Pool {
 public:
  Descriptor_Pool() = default;
  Descriptor_Pool(const Descriptor_Pool&) = delete;
  Descriptor_Pool& operator=(const Descriptor_Pool&) = delete;
  // Every descriptor made must have been destroyed before the pool goes.
  ~Descriptor_Pool() = default;

  Descriptor* make(int fd, std::uint32_t generation);
  void destroy(Descriptor* d);

 private:
  union alignas(64) Cell {
    Cell* next;
    alignas(Descriptor) unsigned char bytes[sizeof(Descriptor)];
  };
  static constexpr std::size_t cells_per_chunk = 256;
  std::vector<std::unique_ptr<Cell[]>> chunks_;
  Cell* free_ = nullptr;
};

}  // namespace proactor
