// Plain blocking sockets on 127.0.0.1 that play the peer in the event-loop tests, and a way to
// run the loop until something has happened.
#pragma once

#include "platform/proactor/proactor.h"

#include <ace/INET_Addr.h>

#include <sys/resource.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>

namespace looptest {

// Owns one descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    reset(std::exchange(o.fd_, -1));
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// A listening socket on 127.0.0.1 with an ephemeral port.
struct Listener {
  Listener();
  Fd accept() const;
  ACE_INET_Addr address() const;
  Fd fd;
  unsigned short port = 0;
};

Fd connect_to(unsigned short port);
// Two connected sockets: first is the peer's (blocking), second the one the loop works on.
std::pair<Fd, Fd> connected_pair();
void send_all(int fd, const std::string& bytes);
// Reads exactly n bytes (blocking); fewer when the other side closes.
std::string recv_exact(int fd, std::size_t n);

// Raises the soft limit of open descriptors to want (and the hard one where allowed); false
// when the process cannot have that many.
bool raise_descriptor_limit(rlim_t want);

// Processor time this process has used, in seconds.
double cpu_seconds();
// Processor time the calling thread has used, in seconds.
double thread_cpu_seconds();

// Runs the loop in short slices until done() holds; false once the limit has passed (a hang).
bool run_until(proactor::Proactor& p, const std::function<bool()>& done,
               std::chrono::seconds limit = std::chrono::seconds(10));
// Runs the loop for about ms milliseconds.
void run_for(proactor::Proactor& p, int ms);

}  // namespace looptest
