// The hub frame as a hub speaks it: header (u32 version, u32 sequence, u32 body length, all
// little-endian), body enciphered with AES-128-ECB and PKCS#7 padding under MD5(first 8 header
// bytes). Independent of the service's codec on purpose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_peers {

using Bytes = std::vector<std::uint8_t>;

namespace hub_wire {

// Little-endian appenders.
void put_u8(Bytes& b, std::uint8_t v);
void put_u16(Bytes& b, std::uint16_t v);
void put_u32(Bytes& b, std::uint32_t v);
void put_u64(Bytes& b, std::uint64_t v);
// u32 count, then the bytes.
void put_string(Bytes& b, const std::string& s);

// A little-endian reader that turns `ok` false once it runs out.
struct Reader {
  const Bytes& bytes;
  std::size_t at = 0;
  bool ok = true;
  std::uint64_t get(int width);
  std::uint8_t u8() { return static_cast<std::uint8_t>(get(1)); }
  std::uint16_t u16() { return static_cast<std::uint16_t>(get(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(get(4)); }
  std::uint64_t u64() { return get(8); }
  std::string string();
};

// The plain P2S body: reserved 0, flags 0, the command id, the parameters.
Bytes p2s_body(std::uint16_t command_id, const Bytes& parameters);

Bytes frame_key(std::uint32_t version, std::uint32_t sequence);
Bytes encipher(const Bytes& key, const Bytes& plain);
// False when the length is not a whole number of blocks or the padding is not PKCS#7.
bool decipher(const Bytes& key, const Bytes& body, Bytes& plain);

// A whole frame with an enciphered body.
Bytes seal(std::uint32_t version, std::uint32_t sequence, const Bytes& plain);

struct Opened {
  std::uint32_t version = 0;
  std::uint32_t sequence = 0;
  std::uint32_t body_length = 0;
  Bytes plain;
};
// Reads one whole frame; false when it is short, its length disagrees or it does not decipher.
bool open(const Bytes& frame, Opened& out);

}  // namespace hub_wire
}  // namespace test_peers
