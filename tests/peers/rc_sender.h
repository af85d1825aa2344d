// A peer that orders transfers, written from the rc protocol's byte layout: it builds
// notify-send frames (all big-endian) by hand, sends them from a chosen local address, and
// reads the listener's answer (22 bytes, little-endian).
#pragma once

#include "tests/support/loopback_sockets.h"
#include "tests/support/wire_bytes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kxtest {

inline Bytes be_counted(const Bytes& bytes) { return concat({be(bytes.size(), 4), bytes}); }

inline Bytes id_bytes(std::uint8_t first, std::size_t length = 20) {
  Bytes id;
  for (std::size_t i = 0; i < length; ++i) id.push_back(static_cast<std::uint8_t>(first + i));
  return id;
}

struct Order {
  std::string address;
  std::uint16_t port;
  std::uint8_t cid;
  std::uint8_t gcid;
  std::uint64_t size;
  std::size_t cid_length = 20;
};

inline Bytes order_bytes(const std::string& address, std::uint16_t port, const Bytes& cid, const Bytes& gcid,
                         std::uint64_t size) {
  return concat({be_counted(text(address)), be(port, 2), be_counted(cid), be_counted(gcid), be(size, 8)});
}
inline Bytes order_bytes(const Order& o) {
  return order_bytes(o.address, o.port, id_bytes(o.cid, o.cid_length), id_bytes(o.gcid), o.size);
}

// header: version 10, magic 0x4B78D2E5, time, body length; body: type, count, the orders' bytes.
inline Bytes notify_frame(std::uint32_t count, const Bytes& orders, std::uint16_t type = 101) {
  const Bytes body = concat({be(type, 2), be(count, 4), orders});
  return concat({be(10, 4), be(0x4B78D2E5, 4), be(1700000000, 4), be(body.size(), 4), body});
}
inline Bytes notify_frame(const std::vector<Order>& orders, std::optional<std::uint32_t> count = std::nullopt,
                          std::uint16_t type = 101) {
  Bytes all;
  for (const Order& o : orders) all = concat({all, order_bytes(o)});
  return notify_frame(count.value_or(static_cast<std::uint32_t>(orders.size())), all, type);
}

class Rc_Sender {
 public:
  Rc_Sender(std::uint16_t port, const char* from = "127.0.0.1") {
    s_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &at.sin_addr);
    ::bind(s_, reinterpret_cast<sockaddr*>(&at), sizeof at);
    timeval limit{10, 0};
    ::setsockopt(s_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const sockaddr_in to = loopback_address(port);
    connected_ = ::connect(s_, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
  }
  ~Rc_Sender() { ::close(s_); }

  bool connected() const { return connected_; }
  // Sends the bytes in pieces of the given sizes (the rest in one piece), pausing between them
  // so that they arrive apart.
  void send(const Bytes& bytes, const std::vector<std::size_t>& pieces = {}) {
    std::size_t at = 0;
    for (std::size_t n : pieces) {
      ::send(s_, bytes.data() + at, n, MSG_NOSIGNAL);
      at += n;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::send(s_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
  }
  void end_sending() { ::shutdown(s_, SHUT_WR); }

  // Everything the listener sends until it closes the connection (none on a time-out).
  std::optional<Bytes> receive_until_closed() {
    Bytes all;
    std::uint8_t buffer[4096];
    for (;;) {
      const ssize_t n = ::recv(s_, buffer, sizeof buffer, 0);
      if (n == 0) return all;
      if (n < 0) {
        if (errno == ECONNRESET) return all;
        return std::nullopt;
      }
      all.insert(all.end(), buffer, buffer + n);
    }
  }

 private:
  int s_ = -1;
  bool connected_ = false;
};

// The answer as the listener must write it, with its time word blanked.
inline Bytes answer_frame(std::uint32_t result) {
  return concat({le(10, 4), le(0x4B78D2E5, 4), le(0, 4), le(6, 4), le(102, 2), le(result, 4)});
}
inline Bytes without_time(Bytes answer) {
  for (std::size_t i = 8; i < 12 && i < answer.size(); ++i) answer[i] = 0;
  return answer;
}

}  // namespace kxtest
