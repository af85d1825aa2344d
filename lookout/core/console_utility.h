// The console's utility functions: number and address text, paths, files and times. Paths are
// '/'-separated UTF-8 bytes and compare case-sensitively.
#pragma once

#include "common/socket_helpers.h"  // ip_to_string: dotted text of an address in network order

#include <cstdint>
#include <string>
#include <string_view>

std::string int_to_string(int value);
std::string uint_to_string(std::uint32_t value);
// C atol: leading blanks, optional sign, decimal digits up to the first other character; 0
// without digits. Saturates instead of overflowing.
long string_to_long(std::string_view text);

// The IPv4 address in network byte order of dotted text; all ones for text that is no address.
std::uint32_t string_to_ip(const std::string& text);

// 'A'..'Z' become 'a'..'z'; every other byte is copied unchanged.
std::string to_lower(std::string_view text);

// False, outputs untouched, for a path without '/'. Otherwise folder = up to and including the
// last '/', name = the rest, and, when the name has a '.', extension = from its last '.' (the
// extension is left as it was otherwise). The outputs may be the input itself.
bool split_path(const std::string& path, std::string& folder, std::string& name, std::string& extension);

// True when `child` lies below the folder `parent` (the publish service's rule, one for both
// programs): the child is longer, begins with the parent and continues with '/'; a parent that
// itself ends in '/' contains whatever begins with it. Callers pass folders without the '/'.
bool is_sub_path(std::string_view parent, std::string_view child);

// The file's size; all ones when it does not exist.
std::uint64_t get_file_size(const std::string& path);

// The version a program file carries behind the build's version marker (common/
// program_version.h); false, outputs untouched, for a file without one.
bool get_file_version(const std::string& path, std::uint16_t& major, std::uint16_t& minor, std::uint16_t& build,
                      std::uint16_t& revision);

// Windows file times: 100-ns units since 1601-01-01 UTC.
std::uint64_t filetime_to_time(std::uint64_t filetime);
std::uint64_t time_to_filetime(std::uint32_t seconds);

// The local calendar date of a time as "YYYYMMDD", the day by which the publish service names
// its daily referral tables.
std::string date_string(std::int64_t seconds);
