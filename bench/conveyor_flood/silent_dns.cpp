#include "silent_dns.h"

#include "endpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

long run_silent_dns(const std::string& address, double seconds) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(53);
  if (fd < 0 || ::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  std::printf("listening on %s:53\n", address.c_str());
  std::fflush(stdout);
  long queries = 0;
  const double end = now_ms() + seconds * 1000;
  char buffer[2048];
  while (now_ms() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    if (::recv(fd, buffer, sizeof buffer, 0) > 0) {
      ++queries;
      std::printf("query %ld\n", queries);
      std::fflush(stdout);
    }
  }
  ::close(fd);
  return queries;
}
