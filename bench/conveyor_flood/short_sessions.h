// Short sessions as players make them by the thousand: connect, handshake, one request, the
// answers, close. Either one client back to back as fast as it goes, or sessions begun at a
// fixed rate from several source addresses, each on its own connection, whatever the answers'
// pace. A session the server closes before any answer counts as refused.
#pragma once

#include "endpoint.h"
#include "fetcher.h"

#include <cstdint>
#include <string>
#include <vector>

struct Short_Result {
  std::uint64_t sessions = 0;
  std::uint64_t served = 0;   // both answers whole
  std::uint64_t refused = 0;  // closed before any answer
  std::uint64_t failed = 0;   // anything else (closed midway, connect errors, 5 s without progress)
  std::uint64_t max_live = 0; // sessions open at once, at most
  double seconds = 0;
};

// One client, one session after the other, for `seconds`.
Short_Result back_to_back(const Endpoint& to, const std::string& source, const Fetch_Target& target, double seconds);

// `rate` sessions a second for `seconds`, their sources taken in turn.
Short_Result at_rate(const Endpoint& to, const std::vector<std::string>& sources, const Fetch_Target& target,
                     double rate, double seconds);
