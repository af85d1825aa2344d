// Texts of numbers, identifiers and local times that the data transmission service prints and
// stores. Plain functions without state; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

// Decimal digits, no sign, no leading zeros ("0" for 0).
std::string to_decimal(std::uint8_t value);
std::string to_decimal(std::uint32_t value);
std::string to_decimal(std::uint64_t value);

// Two upper-case hexadecimal digits, high nibble first (10 gives "0A").
std::string byte_to_hex(std::uint8_t byte);
// Two digits a byte, in order; empty for a count of 0.
std::string bytes_to_hex(const void* bytes, std::size_t count);
// The 40 digits of a 20-byte identifier (CID, GCID).
std::string cid_to_hex(const void* cid);
// A 20-byte string as its 40 digits; a string of any other length unchanged (for logs).
std::string printable_cid(const std::string& id);
// The 20 bytes that a 40-character text spells, each character decoded on its own (a character
// that is not a hexadecimal digit counts as 0); empty for a text of any other length.
std::string hex_to_cid(const std::string& text);

// The local time of day as "hhmmss" and the local date as "YYYYMMDD".
std::string time_stamp_hms(std::time_t time);
std::string date_stamp_ymd(std::time_t time);
