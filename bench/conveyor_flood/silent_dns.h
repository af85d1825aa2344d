// A name server that never answers: it takes the queries on UDP port 53 of an address and
// drops them, so that every lookup sent to it waits out the resolver's time-outs.
#pragma once

#include <cstdint>
#include <string>

// Runs for `seconds`, printing a line as it starts to listen and one per query; the number of
// queries taken, or -1 when the port cannot be bound (it needs root).
long run_silent_dns(const std::string& address, double seconds);
