// A transfer program on 127.0.0.1 written from the admin protocol's byte layout: it keeps every
// request frame it receives, whole, and answers each as it is told (a 410 frame with a result,
// a closed connection, or silence).
#pragma once

#include "tests/support/loopback_server.h"
#include "tests/support/wire_bytes.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kxtest {

class Hauler_Peer {
 public:
  enum class Answer { result, close, silent };

  explicit Hauler_Peer(Answer mode = Answer::result, std::uint32_t result = 1) : mode_(mode), result_(result) {}
  ~Hauler_Peer() {
    server_.stop();
    for (int s : held_) ::close(s);
  }

  std::uint16_t port() const { return server_.port(); }
  std::vector<Bytes> frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }
  bool wait_for_frames(std::size_t n, std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] { return frames_.size() >= n; });
  }

 private:
  static std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  }

  void serve(int s) {
    Bytes frame(16);
    bool whole = server_.read_exactly(s, frame.data(), 16);
    const std::uint32_t body = whole ? le32(frame.data() + 12) : 0;
    if (whole && body < 49152) {
      frame.resize(16 + body);
      whole = server_.read_exactly(s, frame.data() + 16, body);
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

  Answer mode_;
  std::uint32_t result_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Bytes> frames_;
  std::vector<int> held_;  // connections left unanswered (silent mode)
  Loopback_Server server_{[this](int s) { serve(s); }, 8};
};

}  // namespace kxtest
