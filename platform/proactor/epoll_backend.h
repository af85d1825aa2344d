// The epoll back end of the event loop: one epoll set in edge-triggered mode and an eventfd
// that wakes the loop from other threads and from signal handlers.
#pragma once

#include <sys/epoll.h>

#include <cstdint>

namespace proactor {

class Epoll_Backend {
 public:
  // Key of the wake-up descriptor in returned events.
  static constexpr std::uint64_t wake_key = ~std::uint64_t{0};

  // Check valid(): without descriptors to spare there is no epoll set, and every call fails.
  Epoll_Backend();
  ~Epoll_Backend();
  bool valid() const { return valid_; }
  Epoll_Backend(const Epoll_Backend&) = delete;
  Epoll_Backend& operator=(const Epoll_Backend&) = delete;

  // Registers fd for input, output and peer hang-up, edge-triggered: an idle descriptor costs
  // nothing until its state changes. 0 or -1 with errno.
  int add(int fd, std::uint64_t key);
  // Re-registers fd with a new key; fails with ENOENT when this fd number is not the open file
  // that was added (it was closed and the number reused).
  int modify(int fd, std::uint64_t key);
  void remove(int fd);
  // epoll_wait; timeout in milliseconds, -1 for none.
  int wait(epoll_event* events, int max_events, int timeout_ms);
  // Async-signal-safe: only write(2) on the eventfd.
  void wake();
  void drain_wake();

 private:
  int epoll_fd_;
  int wake_fd_;
  bool valid_ = true;
};

}  // namespace proactor
