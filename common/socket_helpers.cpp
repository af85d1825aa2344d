/*
 * Wraps the system's IPv4 address and TCP calls so that callers get plain values and simple
 * failure codes. A link starts in tcp_connect, which does the connect without blocking and hands
 * back a blocking socket. The time-out setters then bound how long send_all and recv_all wait in
 * one system call, and those two loop until the whole length has passed or the link fails.
 */
#include "common/socket_helpers.h"

#include "common/socket_cut.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

std::uint32_t ip_from_string(const std::string& text) {
  in_addr address{};
  if (::inet_pton(AF_INET, text.c_str(), &address) != 1) return INADDR_NONE;
  return address.s_addr;
}

std::string ip_to_string(std::uint32_t address) {
  in_addr a{};
  a.s_addr = address;
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

bool get_local_ip(std::uint32_t& address) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool found = false;
  for (ifaddrs* i = list; i != nullptr && !found; i = i->ifa_next) {
    // An interface without an address is listed with a null ifa_addr, so that test must come
    // before the family is read.
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    std::uint32_t host = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
    if ((host >> 24) == 127) continue;
    address = host;
    found = true;
  }
  ::freeifaddrs(list);
  return found;
}

std::uint32_t get_peer_address(int socket) {
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return 0;
  // sockaddr_in only describes an IPv4 peer; for another family its address bytes would mean
  // something else.
  if (peer.sin_family != AF_INET) return 0;
  return peer.sin_addr.s_addr;
}

int tcp_connect(const char* ip, std::uint16_t port, int timeout_seconds, Socket_Cut* cut) {
  if (ip == nullptr) return -1;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  if (::inet_pton(AF_INET, ip, &to.sin_addr) != 1) return -1;
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) return -1;
  // Attached before the connect starts, so that a cut from another thread finds the descriptor
  // during the handshake. When attach refuses, nothing was attached and closing is enough.
  if (cut != nullptr && !cut->attach(s)) {
    ::close(s);
    return -1;
  }
  // Connects without blocking so that an unreachable host cannot hold the caller for the
  // system's own connect time-out (minutes); the socket is blocking again afterwards.
  int rc = ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to);
  if (rc != 0 && errno == EINPROGRESS) {
    pollfd p{s, POLLOUT, 0};
    // A time-out of zero or less becomes -1, which makes poll wait without a limit.
    int wait_ms = timeout_seconds > 0 ? timeout_seconds * 1000 : -1;
    do {
      rc = ::poll(&p, 1, wait_ms);
    } while (rc < 0 && errno == EINTR);
    int error = 0;
    socklen_t size = sizeof error;
    // Writable only says that the connect has ended; SO_ERROR says whether it succeeded. A poll
    // result of 0 is the time-out and counts as a failure.
    if (rc == 1 && ::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) rc = 0;
    else rc = -1;
  }
  // A socket shut down before its connect began reads as writable with no error.
  if (rc == 0 && cut != nullptr && cut->is_cut()) rc = -1;
  // Only O_NONBLOCK is removed; the other status flags are read first and written back.
  if (rc != 0 || ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) & ~O_NONBLOCK) != 0) {
    if (cut != nullptr) cut->detach(s);
    ::close(s);
    return -1;
  }
  return s;
}

namespace {

bool set_timeout(int socket, int option, int seconds) {
  timeval tv{};
  // Zero seconds turns the time-out off, so calls on the socket wait without a limit.
  tv.tv_sec = seconds;
  return ::setsockopt(socket, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

}  // namespace

bool set_recv_timeout(int socket, int seconds) { return set_timeout(socket, SO_RCVTIMEO, seconds); }

bool set_socket_timeouts(int socket, int seconds) {
  if (socket < 0) return false;
  return set_timeout(socket, SO_SNDTIMEO, seconds) && set_timeout(socket, SO_RCVTIMEO, seconds);
}

long send_all(int socket, const void* data, std::size_t length) {
  auto* bytes = static_cast<const char*>(data);
  std::size_t sent = 0;
  while (sent < length) {
    // The kernel may take only part of the data: after 1000 of 1500 bytes the next call offers the
    // last 500, from offset 1000.
    ssize_t n = ::send(socket, bytes + sent, length - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    sent += static_cast<std::size_t>(n);
  }
  return static_cast<long>(sent);
}

int recv_all(int socket, void* buffer, std::size_t length) {
  auto* bytes = static_cast<char*>(buffer);
  std::size_t got = 0;
  while (got < length) {
    ssize_t n = ::recv(socket, bytes + got, length - got, 0);
    // The bytes received before the peer closed stay in the buffer, but their number is not told.
    // A length of 0 never gets here and gives 1.
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    got += static_cast<std::size_t>(n);
  }
  return 1;
}
