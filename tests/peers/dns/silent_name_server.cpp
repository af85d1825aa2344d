/*
 * Binds a UDP socket in the constructor and drains it on a thread that counts datagrams and sends
 * nothing back. The destructor raises the stop flag and joins the thread before it closes the
 * socket, so the loop never polls a closed descriptor.
 */
#include "tests/peers/dns/silent_name_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace test_peers {

Silent_Name_Server::Silent_Name_Server(const std::string& address, std::function<void(long)> on_query)
    : address_(address), on_query_(std::move(on_query)) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(53);
  if (fd < 0 || ::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    error_ = "cannot bind " + address + ":53: " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return;
  }
  // Set only once the bind has succeeded, and before the thread starts, because the loop reads
  // fd_.
  fd_ = fd;
  thread_ = std::thread([this] {
    char buffer[2048];
    while (!stop_.load()) {
      pollfd p{fd_, POLLIN, 0};
      // The 100 ms limit brings the loop back to the stop flag even when no query comes.
      if (::poll(&p, 1, 100) <= 0) continue;
      if (::recv(fd_, buffer, sizeof buffer, 0) <= 0) continue;
      // Counted before the callback, so queries() already includes this one when on_query_ runs.
      const long n = ++queries_;
      if (on_query_) on_query_(n);
    }
  });
}

Silent_Name_Server::~Silent_Name_Server() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
}

std::string Silent_Name_Server::resolv_conf() const {
  return "nameserver " + address_ + "\noptions timeout:30 attempts:5\n";
}

}  // namespace test_peers
