/*
 * Converts a list of names to one byte string and back; packing computes the exact size before it
 * writes, and unpacking checks for failure after reading the count and after each name.
 */
#include "common/c2s/name_list.h"

#include "common/byte_buffer.h"

#include <cstdint>

namespace c2s {

std::string pack_name_list(const std::vector<std::string>& names) {
  // The names "ab" and "c" take 4 + (4 + 2) + (4 + 1) = 15 bytes.
  std::size_t size = 4;
  for (const std::string& n : names) size += 4 + n.size();
  std::string packed(size, '\0');
  Byte_Buffer out(packed.data(), static_cast<std::int32_t>(size));
  out.write_u32(static_cast<std::uint32_t>(names.size()));
  for (const std::string& n : names) out.write_string(n);
  return packed;
}

bool unpack_name_list(std::string_view packed, std::vector<std::string>& names) {
  names.clear();
  Byte_Buffer in(static_cast<const void*>(packed.data()), static_cast<std::int32_t>(packed.size()));
  std::uint32_t count = in.read_u32();
  // Every name takes at least its 4-byte count.
  if (in.failed() || static_cast<std::uint64_t>(count) * 4 > static_cast<std::uint64_t>(in.remaining())) {
    return false;
  }
  // The check above limits count to a quarter of the bytes left, so a false count cannot cause a
  // huge allocation.
  names.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string name = in.read_string();
    if (in.failed()) {
      names.clear();
      return false;
    }
    names.push_back(std::move(name));
  }
  return true;
}

}  // namespace c2s
