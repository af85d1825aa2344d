// Value codec of hub-protocol parameters, over the packed little-endian Byte_Buffer. Fixed-width
// integers are the buffer's own reads and writes; strings (a u32 count, then the raw bytes) are
// bounded when read, since the count comes from the hub.
#pragma once

#include "common/byte_buffer.h"

#include <cstdint>
#include <string>

namespace hub_codec {

// The longest string a hub may send; a longer count fails the read without consuming it.
constexpr std::uint32_t max_string_length = 4096;

// Empties `text`, then reads one string into it; false (and the buffer failed) when the count
// exceeds max_string_length or the bytes run out.
bool read_string(Byte_Buffer& in, std::string& text);

// The encoded size of a string: its count word and its bytes.
inline std::uint32_t string_size(const std::string& text) {
  return static_cast<std::uint32_t>(text.size()) + 4;
}

}  // namespace hub_codec
