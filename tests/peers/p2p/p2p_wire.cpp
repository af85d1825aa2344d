/*
 * Builds the commands a peer sends and takes apart the headers it receives. Each command function
 * lays out its body field by field with put_le and put_counted, then hands it to frame, which puts
 * the header in front. parse_header reads that same layout back through read_le, so a change to
 * the header has to be made in both.
 */
#include "tests/peers/p2p/p2p_wire.h"

#include <random>

namespace p2ppeer {

namespace {

std::uint32_t random_filler() {
  // One generator per thread, seeded once, so threads can build frames at the same time without a
  // lock.
  thread_local std::mt19937 gen{std::random_device{}()};
  return gen();
}

void put_counted(Bytes& out, const std::string& s) {
  // The length goes first as 4 little-endian octets, with no terminator after the text: "abc"
  // becomes 03 00 00 00 61 62 63.
  put_le(out, s.size(), 4);
  out.insert(out.end(), s.begin(), s.end());
}

}  // namespace

void put_le(Bytes& out, std::uint64_t value, int width) {
  // Lowest octet first: 0x01020304 in width 4 becomes 04 03 02 01. Higher octets that do not fit
  // are dropped, and width must not exceed 8, the size of the value.
  for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint64_t read_le(const std::uint8_t* bytes, int width) {
  std::uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = v << 8 | bytes[i];
  return v;
}

Bytes frame(std::uint8_t type, std::uint32_t version, const Bytes& body, std::optional<std::uint32_t> body_length) {
  Bytes out;
  put_le(out, random_filler(), 4);
  out.push_back(type);
  put_le(out, random_filler(), 4);
  put_le(out, version, 4);
  put_le(out, random_filler(), 4);
  // A given length replaces the true one in the header only; the body goes out unchanged, so a
  // frame can announce more or less than it carries.
  put_le(out, body_length ? *body_length : body.size(), 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes handshake_command(const std::string& gcid, std::uint64_t file_size, std::uint32_t version) {
  Bytes body;
  put_le(body, 0x01020304, 4);  // connect_id
  body.push_back(1);            // by_what
  put_counted(body, gcid);
  put_le(body, file_size, 8);
  body.push_back(0);  // file_status
  put_counted(body, "0123456789ABCDEF0000");
  put_counted(body, "192.168.1.20");
  put_le(body, 8080, 4);
  // The shift binds tighter than the or, so this is 0x00020005, sent as 05 00 02 00.
  put_le(body, 2 << 16 | 5, 4);  // product version 2.5
  if (version >= 52) {
    put_le(body, 123456789, 8);  // down_total
    put_le(body, 987654321, 8);  // upload_total
    body.push_back(1);
  }
  return frame(handshake, version, body);
}

Bytes short_handshake_command(const std::string& gcid, std::uint64_t file_size, std::uint32_t version) {
  Bytes body;
  put_le(body, 7, 4);
  body.push_back(0);
  put_counted(body, gcid);
  put_le(body, file_size, 8);
  return frame(handshake, version, body);
}

Bytes interested_command(std::uint32_t version) {
  Bytes body;
  body.push_back(1);
  put_le(body, 16384, 4);
  put_le(body, 64, 4);
  return frame(interested, version, body);
}

Bytes request_command(std::uint64_t position, std::uint64_t length, std::uint32_t version) {
  Bytes body;
  body.push_back(1);
  put_le(body, position, 8);
  put_le(body, length, 8);
  put_le(body, 1400, 4);  // max_packet_size
  return frame(request, version, body);
}

Bytes bodiless_command(std::uint8_t type, std::uint32_t version) { return frame(type, version, {}); }

// Needs header_size readable octets at b: the fields start at 0, 4, 5, 9, 13 and 17, and the last
// ends at 21.
Header parse_header(const std::uint8_t* b) {
  Header h;
  h.fillers[0] = static_cast<std::uint32_t>(read_le(b, 4));
  h.type = b[4];
  h.fillers[1] = static_cast<std::uint32_t>(read_le(b + 5, 4));
  h.version = static_cast<std::uint32_t>(read_le(b + 9, 4));
  h.fillers[2] = static_cast<std::uint32_t>(read_le(b + 13, 4));
  h.body_length = static_cast<std::uint32_t>(read_le(b + 17, 4));
  return h;
}

}  // namespace p2ppeer
