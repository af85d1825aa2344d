// Number texts and the hexadecimal forms of identifiers. A file identifier (CID, GCID, BCID)
// is 20 raw bytes, shown as 40 upper-case hexadecimal digits, high nibble first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr std::size_t id_size = 20;

std::string int_to_string(std::int32_t value);
std::string ulong_to_string(std::uint32_t value);
std::string u64_to_string(std::uint64_t value);

// 102399 -> "102399", 102400 -> "100K", 104857600 -> "100M", 107374182400 -> "100G".
std::string size_to_text(std::uint64_t size);

// Writes two upper-case digits; false for a null output.
bool byte_to_hex(std::uint8_t byte, char* out);
// 0..15 for a hexadecimal digit of either case, 0 for anything else.
int hex_digit_value(char c);
// 0..35 for '0'..'9', 'A'..'Z', 'a'..'z'; -1 for anything else.
int digit36_value(char c);

// Reads 40 digits into 20 bytes without checking them (a non-digit counts as 0).
void hex40_to_id(const char* hex, std::uint8_t out[id_size]);
std::string id_to_hex40(const std::uint8_t id[id_size]);
// Upper-case hex of any run; empty for a null pointer or a length of 0 or less.
std::string bytes_to_hex(const void* data, long length);
// A 20-byte string as 40 digits; any other string unchanged (for logs and SQL text).
std::string cid_to_hex(const std::string& id);

// Converts pairs of digits into bytes. `length` gives the room at `out` and is set to the
// number of bytes written (0 on failure). Fails on an odd-length text, a null output, too
// little room or a character that is not a digit or letter.
bool hex_to_bytes(const std::string& hex, std::uint8_t* out, std::size_t* length);
