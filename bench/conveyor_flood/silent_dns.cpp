#include "silent_dns.h"

#include "endpoint.h"
#include "tests/peers/dns/silent_name_server.h"

#include <chrono>
#include <cstdio>
#include <thread>

long run_silent_dns(const std::string& address, double seconds) {
  test_peers::Silent_Name_Server server(address, [](long n) {
    std::printf("query %ld\n", n);
    std::fflush(stdout);
  });
  if (!server.listening()) return -1;
  std::printf("listening on %s:53\n", address.c_str());
  std::fflush(stdout);
  const double end = now_ms() + seconds * 1000;
  while (now_ms() < end) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return server.queries();
}
