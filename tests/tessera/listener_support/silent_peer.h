// A peer that connects to a listener on 127.0.0.1, sends some bytes or none, then stays silent
// and waits for the listener to close the connection.
#pragma once

#include "tests/support/loopback_sockets.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace kxtest {

struct Silent_Peer_Ending {
  bool closed;  // an orderly close came (not a reset, not 30 s of silence)
  std::chrono::steady_clock::duration after;  // from the connect
};

inline Silent_Peer_Ending stay_silent_until_closed(std::uint16_t port, const std::string& first_bytes = {}) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval limit{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  const sockaddr_in to = loopback_address(port);
  const auto began = std::chrono::steady_clock::now();
  Silent_Peer_Ending ending{false, {}};
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
      (first_bytes.empty() ||
       ::send(fd, first_bytes.data(), first_bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(first_bytes.size()))) {
    char byte;
    ending.closed = ::recv(fd, &byte, 1, 0) == 0;
  }
  ending.after = std::chrono::steady_clock::now() - began;
  ::close(fd);
  return ending;
}

}  // namespace kxtest
