// Display texts of the file list and the toolbar: sizes, local times, the host's own address.
#pragma once

#include <cstdint>
#include <string>

// "1023B", "1.00KB", "1.00MB", "1.00GB": bytes below 1024, else two decimals of the largest unit
// below 1024 (GB has no upper bound).
std::string format_file_size(std::uint64_t bytes);

// Local time as "YYYY-M-D" with two-digit month, day, hour, minute, second
// ("%d-%02d-%02d %02d:%02d:%02d"); empty when the time cannot be converted.
std::string format_time(std::int64_t seconds);

// The host's first non-loopback IPv4 address (the rule every program of the system uses), the
// first octet in the most significant byte. False when the host has none.
bool get_local_ipv4(std::uint32_t& address);
