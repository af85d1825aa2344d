// The accepting side of a test peer on 127.0.0.1: a listening socket at an ephemeral port and a
// thread that accepts one connection at a time and hands it to the peer's `serve`, which owns it
// from then on (closes it, or keeps it open). Every wait below polls in short slices and ends
// once the server stops, so that destroying a peer never hangs on a client that stays silent.
#pragma once

#include "tests/support/loopback_sockets.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>

namespace kxtest {

class Loopback_Server {
 public:
  using Serve = std::function<void(int connection)>;

  // Declare the server after every member that `serve` uses: it must stop before they go.
  explicit Loopback_Server(Serve serve, int backlog = 16)
      : serve_(std::move(serve)), listener_(listen_on_loopback(port_, backlog)), thread_([this] { run(); }) {}
  ~Loopback_Server() {
    stop();
    ::close(listener_);
  }
  Loopback_Server(const Loopback_Server&) = delete;
  Loopback_Server& operator=(const Loopback_Server&) = delete;

  std::uint16_t port() const { return port_; }
  bool stopping() const { return stop_; }
  // Ends the accept loop once the connection in hand is served, and waits for that.
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  // Reads exactly n bytes; false when the client closes first or the server stops.
  bool read_exactly(int s, void* to, std::size_t n) const {
    auto* at = static_cast<char*>(to);
    while (n > 0) {
      if (!readable(s)) {
        if (stop_) return false;
        continue;
      }
      const ssize_t got = ::recv(s, at, n, 0);
      if (got <= 0) return false;
      at += got;
      n -= static_cast<std::size_t>(got);
    }
    return true;
  }
  // Everything the client sends until it closes the connection (or the server stops).
  std::string read_to_close(int s) const {
    std::string all;
    char chunk[4096];
    while (!stop_) {
      if (!readable(s)) continue;
      const ssize_t got = ::recv(s, chunk, sizeof chunk, 0);
      if (got <= 0) break;
      all.append(chunk, static_cast<std::size_t>(got));
    }
    return all;
  }

 private:
  static constexpr int slice_ms = 20;

  static bool readable(int s) {
    pollfd p{s, POLLIN, 0};
    return ::poll(&p, 1, slice_ms) == 1;
  }

  void run() {
    while (!stop_) {
      if (!readable(listener_)) continue;
      const int s = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (s >= 0) serve_(s);
    }
  }

  Serve serve_;
  std::uint16_t port_ = 0;
  int listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;  // last: starts once the rest is set
};

}  // namespace kxtest
