// Fetcher: a well-behaved peer that fetches a range of a published file again and again, each
// time on a new connection as a player's fetch does (connect, handshake, interested, request,
// the data, close), and times each fetch from the connect to the last byte.
#pragma once

#include "endpoint.h"

#include <cstdint>
#include <string>
#include <vector>

struct Fetch_Target {
  std::string gcid;  // raw bytes
  std::uint64_t size = 0;
  std::uint64_t length = 65536;  // bytes per fetch
};

struct Fetch_Result {
  std::uint64_t fetches = 0;
  std::uint64_t failed = 0;  // refused, closed, or no whole answer within 5 s
  std::vector<double> ms;    // each fetch's time, failed ones included
  std::string first_problem;
};

// Fetches for `seconds`, one fetch every interval_ms (or back to back when a fetch takes longer).
Fetch_Result fetch_repeatedly(const Endpoint& to, const std::string& source, const Fetch_Target& target,
                              double seconds, double interval_ms);
