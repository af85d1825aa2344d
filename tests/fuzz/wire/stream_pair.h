// Bytes as a peer would send them on a connection that it then closes: a connected pair of
// local stream sockets whose far end has written the bytes and shut down, so a blocking receive
// on `near()` sees exactly them and then the end of the stream, never a wait.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

class Stream_Pair {
 public:
  Stream_Pair(const std::uint8_t* data, std::size_t size) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) != 0) {
      fds_[0] = fds_[1] = -1;
      return;
    }
    // Whatever the socket buffer takes; a longer input is cut there, as a peer would be.
    ::fcntl(fds_[1], F_SETFL, O_NONBLOCK);
    std::size_t sent = 0;
    while (sent < size) {
      const ssize_t n = ::send(fds_[1], data + sent, size - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fds_[1], SHUT_WR);
  }
  ~Stream_Pair() {
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  Stream_Pair(const Stream_Pair&) = delete;
  Stream_Pair& operator=(const Stream_Pair&) = delete;

  bool ok() const { return fds_[0] >= 0; }
  int near() const { return fds_[0]; }

 private:
  int fds_[2];
};
