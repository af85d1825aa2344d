// A transfer program on 127.0.0.1 written from the admin protocol's byte layout: it keeps every
// request frame it receives, whole, and answers each as it is told (a 410 frame with a result,
// a closed connection, or silence).
#pragma once

#include "tests/support/loopback_sockets.h"
#include "tests/support/wire_bytes.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace kxtest {

class Hauler_Peer {
 public:
  enum class Answer { result, close, silent };

  explicit Hauler_Peer(Answer mode = Answer::result, std::uint32_t result = 1) : mode_(mode), result_(result) {
    listener_ = listen_on_loopback(port_, 8);
    thread_ = std::thread([this] { serve(); });
  }
  ~Hauler_Peer() {
    stop_ = true;
    thread_.join();
    for (int s : held_) ::close(s);
    ::close(listener_);
  }

  std::uint16_t port() const { return port_; }
  std::vector<Bytes> frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }
  bool wait_for_frames(std::size_t n, std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] { return frames_.size() >= n; });
  }

 private:
  static bool read_exactly(int s, std::uint8_t* to, std::size_t n) {
    while (n > 0) {
      pollfd p{s, POLLIN, 0};
      if (::poll(&p, 1, 5000) != 1) return false;
      const ssize_t got = ::recv(s, to, n, 0);
      if (got <= 0) return false;
      to += got;
      n -= static_cast<std::size_t>(got);
    }
    return true;
  }
  static std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  }

  void serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) != 1) continue;
      const int s = ::accept(listener_, nullptr, nullptr);
      if (s < 0) continue;
      Bytes frame(16);
      bool whole = read_exactly(s, frame.data(), 16);
      const std::uint32_t body = whole ? le32(frame.data() + 12) : 0;
      if (whole && body < 49152) {
        frame.resize(16 + body);
        whole = read_exactly(s, frame.data() + 16, body);
      }
      if (whole) {
        std::lock_guard<std::mutex> lock(mutex_);
        frames_.push_back(frame);
        arrived_.notify_all();
      }
      if (whole && mode_ == Answer::result) {
        const Bytes answer = concat({le(10, 4), le(0x4C27D9E5, 4), le(0, 4), le(6, 4), le(410, 2), le(result_, 4)});
        ::send(s, answer.data(), answer.size(), MSG_NOSIGNAL);
      }
      if (mode_ == Answer::silent) held_.push_back(s);
      else ::close(s);
    }
  }

  Answer mode_;
  std::uint32_t result_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Bytes> frames_;
  std::vector<int> held_;  // connections left unanswered (silent mode)
  std::thread thread_;
};

}  // namespace kxtest
