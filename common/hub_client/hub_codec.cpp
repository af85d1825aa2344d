#include "common/hub_client/hub_codec.h"

namespace hub_codec {

bool read_string(Byte_Buffer& in, std::string& text) {
  text.clear();
  std::uint32_t count = in.read_u32();
  if (in.failed()) return false;
  if (count > max_string_length) {
    in.read_bytes(nullptr, -1);  // a refused read: the buffer fails for the rest of the decode
    return false;
  }
  text.resize(count);
  if (!in.read_bytes(text.data(), static_cast<std::int32_t>(count))) {
    text.clear();
    return false;
  }
  return true;
}

}  // namespace hub_codec
