// TCP sockets on 127.0.0.1 at ephemeral ports, for tests and the peers they start.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

namespace kxtest {

// 127.0.0.1 at `port` (0: any free port, when binding).
inline sockaddr_in loopback_address(std::uint16_t port = 0) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A socket bound to a free port of 127.0.0.1, not listening: connections to `port` are refused
// for as long as it is open. Throws when it cannot be had.
inline int bound_loopback_socket(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = loopback_address();
  socklen_t size = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot bind a socket on 127.0.0.1");
  }
  port = ntohs(a.sin_port);
  return fd;
}

// A socket listening on a free port of 127.0.0.1. Throws when it cannot listen.
inline int listen_on_loopback(std::uint16_t& port, int backlog = 16) {
  const int fd = bound_loopback_socket(port);
  if (::listen(fd, backlog) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  return fd;
}

// A port of 127.0.0.1 that was free a moment ago and on which nothing listens.
inline std::uint16_t closed_port() {
  std::uint16_t port = 0;
  ::close(bound_loopback_socket(port));
  return port;
}

// A port of 127.0.0.1 where connections are refused for as long as the object lives.
struct Closed_Port {
  Closed_Port() : fd(bound_loopback_socket(port)) {}
  ~Closed_Port() { ::close(fd); }
  Closed_Port(const Closed_Port&) = delete;
  Closed_Port& operator=(const Closed_Port&) = delete;

  std::uint16_t port = 0;
  int fd;
};

// A listener that never accepts, its accept queue taken by one connection: the kernel drops
// the handshakes of further connects to `port`, so they neither complete nor fail.
struct Full_Listener {
  Full_Listener() : fd(listen_on_loopback(port, 0)), filler(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const sockaddr_in a = loopback_address(port);
    if (::connect(filler, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
      ::close(filler);
      ::close(fd);
      throw std::runtime_error("cannot fill the accept queue of a listener on 127.0.0.1");
    }
  }
  ~Full_Listener() {
    ::close(filler);
    ::close(fd);
  }
  Full_Listener(const Full_Listener&) = delete;
  Full_Listener& operator=(const Full_Listener&) = delete;

  std::uint16_t port = 0;
  int fd;
  int filler;
};

}  // namespace kxtest
