// The packed name list that the scan-progress answer carries in one string field:
// u32 count, then per name a u32 byte count and the bytes, all little-endian.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace c2s {

std::string pack_name_list(const std::vector<std::string>& names);

// Clears `names` and fills it from a packed list; false (with `names` empty) when the bytes
// are not a complete list. Bytes after the last name are ignored.
bool unpack_name_list(std::string_view packed, std::vector<std::string>& names);

}  // namespace c2s
