// The load of the event-loop benchmark: client threads, each with its share of the connections,
// keep one message in flight on every connection (send it, wait for all of it back, again) and
// record the round-trip time of each message while the measurement runs.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace echobench {

// Pins the calling thread to one processor; -1 leaves it free.
inline void pin_to(int cpu) {
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (::pthread_setaffinity_np(::pthread_self(), sizeof set, &set) != 0) std::fprintf(stderr, "cannot pin to cpu %d\n", cpu);
}

class Client_Thread {
 public:
  using Clock = std::chrono::steady_clock;

  // cpu: the processor the thread is pinned to; -1 for none.
  Client_Thread(unsigned short port, int connections, std::size_t size, int cpu = -1)
      : port_(port), count_(connections), size_(size), cpu_(cpu) {}
  Client_Thread(const Client_Thread&) = delete;
  Client_Thread& operator=(const Client_Thread&) = delete;

  void start() { thread_ = std::thread([this] { drive(); }); }
  // Ends the load and closes the connections (with a reset: nothing is left in TIME_WAIT).
  void finish() {
    stop_ = true;
    thread_.join();
  }

  std::uint64_t messages() const { return messages_.load(std::memory_order_relaxed); }
  // Connections that have had at least one message echoed.
  int echoed_connections() const { return echoed_.load(std::memory_order_relaxed); }
  void record(bool on) { recording_.store(on, std::memory_order_relaxed); }
  // Round trips recorded, in nanoseconds; read after finish.
  const std::vector<std::uint32_t>& round_trips() const { return round_trips_; }

 private:
  struct Conn {
    int fd = -1;
    std::size_t sent = 0, received = 0;
    bool echoed = false;
    bool waiting_output = false;  // EPOLLOUT asked for: the socket took only part of the message
    Clock::time_point started;
  };

  void drive() {
    pin_to(cpu_);
    int ep = ::epoll_create1(EPOLL_CLOEXEC);
    std::vector<Conn> conns(static_cast<std::size_t>(count_));
    std::vector<char> out(size_, 'm'), in(256 * 1024);
    round_trips_.reserve(1 << 20);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port_);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto want_output = [&](Conn& c, bool on) {
      epoll_event ev{};
      ev.events = on ? (EPOLLIN | EPOLLOUT) : EPOLLIN;
      ev.data.ptr = &c;
      ::epoll_ctl(ep, EPOLL_CTL_MOD, c.fd, &ev);
    };
    auto push = [&](Conn& c) {
      while (c.sent < size_) {
        ssize_t n = ::send(c.fd, out.data() + c.sent, size_ - c.sent, MSG_NOSIGNAL);
        if (n < 0) break;
        c.sent += static_cast<std::size_t>(n);
      }
      bool blocked = c.sent < size_;
      if (blocked != c.waiting_output) want_output(c, blocked);
      c.waiting_output = blocked;
    };
    auto begin = [&](Conn& c) {
      c.sent = 0;
      c.started = Clock::now();
      push(c);
    };
    for (Conn& c : conns) {
      c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (c.fd < 0 || ::connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        std::perror("client: connect");
        std::exit(1);
      }
      int one = 1;
      ::setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      linger abort_on_close{1, 0};
      ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
      ::fcntl(c.fd, F_SETFL, O_NONBLOCK);
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.ptr = &c;
      ::epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &ev);
    }
    for (Conn& c : conns) begin(c);
    epoll_event events[256];
    while (!stop_.load(std::memory_order_relaxed)) {
      int n = ::epoll_wait(ep, events, 256, 10);
      for (int i = 0; i < n; ++i) {
        Conn& c = *static_cast<Conn*>(events[i].data.ptr);
        if (events[i].events & EPOLLOUT) push(c);
        if (!(events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR))) continue;
        ssize_t r = ::recv(c.fd, in.data(), in.size(), 0);
        if (r <= 0) {
          if (r < 0 && errno == EAGAIN) continue;
          std::fprintf(stderr, "client: the server closed a connection\n");
          std::exit(1);
        }
        c.received += static_cast<std::size_t>(r);
        if (c.received < size_) continue;
        c.received -= size_;
        if (recording_.load(std::memory_order_relaxed)) {
          auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - c.started).count();
          round_trips_.push_back(static_cast<std::uint32_t>(std::min<long long>(ns, UINT32_MAX)));
        }
        messages_.fetch_add(1, std::memory_order_relaxed);
        if (!c.echoed) {
          c.echoed = true;
          echoed_.fetch_add(1, std::memory_order_relaxed);
        }
        begin(c);
      }
    }
    for (Conn& c : conns) ::close(c.fd);
    ::close(ep);
  }

  unsigned short port_;
  int count_;
  std::size_t size_;
  int cpu_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> recording_{false};
  alignas(64) std::atomic<std::uint64_t> messages_{0};
  std::atomic<int> echoed_{0};
  std::vector<std::uint32_t> round_trips_;
};

}  // namespace echobench
