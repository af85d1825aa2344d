#include "reference_server.h"

#include "tests/peers/p2p/p2p_wire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

Reference_Server::Reference_Server() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int one = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listener_, 4096);
  socklen_t len = sizeof a;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { run(); });
}

Reference_Server::~Reference_Server() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
}

void Reference_Server::run() {
  while (!stopping_) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    serve(fd);
    ::close(fd);
  }
}

void Reference_Server::serve(int fd) {
  using namespace p2ppeer;
  // The two commands whole: each header says how long its body is.
  Bytes in;
  std::size_t need = header_size;
  int commands = 0;
  std::uint64_t length = 0;
  std::uint8_t buffer[4096];
  while (commands < 2) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    in.insert(in.end(), buffer, buffer + got);
    while (commands < 2 && in.size() >= need) {
      const Header h = parse_header(in.data() + need - header_size);
      const std::size_t whole = need + h.body_length;
      if (in.size() < whole) break;
      if (h.type == request) length = read_le(in.data() + need - header_size + header_size + 9, 8);
      ++commands;
      need = whole + header_size;
    }
  }
  Bytes out = frame(handshake_resp, 54, Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0});
  Bytes body{0};
  put_le(body, 0, 8);
  put_le(body, length, 4);
  body.resize(body.size() + length, 0);
  const Bytes data = frame(request_resp, 54, body);
  out.insert(out.end(), data.begin(), data.end());
  for (std::size_t sent = 0; sent < out.size();) {
    const ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
  while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
}
