/*
 * Speaks the monitor port's frame format over a blocking loopback socket: requests are built as
 * bytes and sent whole or one byte at a time, and answers come back as a type and a payload that a
 * reader takes apart. Both directions loop until the full count has moved, since TCP may split or
 * merge frames. The descriptor is a connection's only state, with -1 for not connected. A failed
 * field read sticks, so a test can read several fields and check once at the end.
 */
#include "tests/tessera/monitor/monitor_wire_client.h"

#include "tests/support/loopback_sockets.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace monitortest {

Bytes frame(std::uint16_t type, const Bytes& payload) {
  // The length counts the type id and the payload but not itself: frame(125) is 02 00 00 00 7D 00.
  return kxtest::concat({kxtest::le(payload.size() + 2, 4), kxtest::le(type, 2), payload});
}

std::unique_ptr<Wire_Client> connect_when_listening(std::uint16_t port) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto client = std::make_unique<Wire_Client>(port);
  while (!client->connected() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The constructor tries to connect just once, so each retry needs a new client.
    client = std::make_unique<Wire_Client>(port);
  }
  return client;
}

Wire_Client::Wire_Client(std::uint16_t port, int receive_buffer) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Must come before connect, as the TCP window scale is agreed in the handshake.
  if (receive_buffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  const sockaddr_in a = kxtest::loopback_address(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    // fd_ is still -1 here, which is how connected() reports the failure; nothing is thrown.
    return;
  }
  // Without this, Nagle's algorithm could merge the small writes of send_bytewise into one
  // segment.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  fd_ = fd;
}

Wire_Client::~Wire_Client() { close(); }

void Wire_Client::send(const Bytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error, and so an exception,
    // instead of a SIGPIPE that ends the test process.
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("send to the monitor port failed");
    done += static_cast<std::size_t>(n);
  }
}

void Wire_Client::send_bytewise(const Bytes& bytes) {
  for (std::uint8_t b : bytes) {
    send(Bytes{b});
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool Wire_Client::recv_exact(std::uint8_t* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t r = ::recv(fd_, out + done, n - done, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += static_cast<std::size_t>(r);
  }
  return true;
}

std::optional<Frame> Wire_Client::read_frame() {
  std::uint8_t head[6];
  if (!recv_exact(head, sizeof head)) return std::nullopt;
  std::uint32_t length = head[0] | head[1] << 8 | head[2] << 16 | static_cast<std::uint32_t>(head[3]) << 24;
  // A length below 2 has no room for the type id, and length - 2 would wrap to a huge size.
  if (length < 2) return std::nullopt;
  Frame f;
  f.type = static_cast<std::uint16_t>(head[4] | head[5] << 8);
  f.payload.resize(length - 2);
  if (!recv_exact(f.payload.data(), f.payload.size())) return std::nullopt;
  return f;
}

bool Wire_Client::closed_by_server() {
  std::uint8_t c;
  for (;;) {
    ssize_t n = ::recv(fd_, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    // A timeout (EAGAIN) means the connection is still open, so it is not a close; neither is a
    // received byte, which is consumed.
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  }
}

void Wire_Client::abort() {
  if (fd_ < 0) return;
  // Lingering for zero seconds makes close() send a reset instead of an orderly end.
  linger l{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  close();
}

void Wire_Client::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string Wire_Reader::str() {
  std::uint32_t n = u32();
  // Comparing with the bytes left, not pos_ + n, cannot overflow for a huge n, because pos_ never
  // passes the end.
  if (!ok_ || bytes_.size() - pos_ < n) {
    ok_ = false;
    return {};
  }
  std::string s(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_),
                bytes_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
  pos_ += n;
  return s;
}

std::uint64_t Wire_Reader::take(std::size_t width) {
  if (!ok_ || bytes_.size() - pos_ < width) {
    ok_ = false;
    return 0;
  }
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v |= static_cast<std::uint64_t>(bytes_[pos_ + i]) << (8 * i);
  pos_ += width;
  return v;
}

}  // namespace monitortest
