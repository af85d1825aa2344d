// The P2P wire format as a peer writes and reads it: a 21-byte little-endian header (filler,
// type, filler, version, filler, body length; fillers random) and the commands' bodies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace p2ppeer {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t header_size = 21;

enum : std::uint8_t {
  handshake = 100,
  handshake_resp = 101,
  interested = 102,
  interested_resp = 103,
  not_interested = 104,
  keep_alive = 105,
  request = 106,
  request_resp = 107,
  cancel = 108,
  cancel_resp = 109,
  unknown_resp = 112,
};

// A header with random fillers; the body length is the body's unless one is given.
Bytes frame(std::uint8_t type, std::uint32_t version, const Bytes& body,
            std::optional<std::uint32_t> body_length = std::nullopt);

// A real peer's handshake: connect_id, by_what, counted gcid, file size, then file_status,
// peer id, internal address, port, product version and, from version 52, the two totals and
// a further octet. The service reads the first four fields only.
Bytes handshake_command(const std::string& gcid, std::uint64_t file_size, std::uint32_t version = 54);
// Only the four fields the service reads (any gcid length).
Bytes short_handshake_command(const std::string& gcid, std::uint64_t file_size, std::uint32_t version = 51);
Bytes interested_command(std::uint32_t version = 54);
Bytes request_command(std::uint64_t position, std::uint64_t length, std::uint32_t version = 54);
Bytes bodiless_command(std::uint8_t type, std::uint32_t version = 54);

// The header fields of a received command.
struct Header {
  std::uint8_t type = 0;
  std::uint32_t version = 0;
  std::uint32_t body_length = 0;
  std::uint32_t fillers[3] = {};
};
Header parse_header(const std::uint8_t* bytes);

std::uint64_t read_le(const std::uint8_t* bytes, int width);
void put_le(Bytes& out, std::uint64_t value, int width);

}  // namespace p2ppeer
