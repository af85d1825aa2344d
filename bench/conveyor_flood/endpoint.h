// Where the driver connects to and from: the server's address and port, and a local source
// address (127.0.0.2 and the like stand for other hosts on one machine).
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

struct Endpoint {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;
};

// A non-blocking socket bound to source (any when empty) with a connect to the endpoint begun;
// -1 when the socket cannot be made or bound, or the connect fails at once.
int start_connect(const Endpoint& to, const std::string& source);

// Milliseconds of a clock that does not jump.
double now_ms();

// The p-th fraction (0..1) of the values, which it reorders; 0 for none.
double percentile(std::vector<double>& values, double p);
