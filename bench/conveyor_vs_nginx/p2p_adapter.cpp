/*
 * Builds the binary frames of the P2P protocol and judges the server's answers, keeping nothing
 * between calls. greeting joins two frames in one string, and check_greeting_answer is then called
 * with index 0 and 1 for their answers; request and check_data_head form the same pair for each
 * range. The checks return an empty Response_Head while bytes are missing, so the caller gathers
 * more and asks again, and on success they say how many bytes to drop.
 */
#include "p2p_adapter.h"

#include "common/byte_buffer.h"

#include <cstdlib>

namespace {

// Header: filler u32, type u8, filler u32, version u32, filler u32, body_length u32.
constexpr std::size_t header_size = 21;
constexpr std::uint32_t version = 54;
// Each answer's type is its question's type plus one.
enum : std::uint8_t { handshake = 100, handshake_resp = 101, interested = 102, interested_resp = 103, request_cmd = 106,
                      request_resp = 107 };
// No answer of the service that carries no data is longer than this.
constexpr std::uint32_t max_small_body = 4096;

std::uint32_t filler() { return static_cast<std::uint32_t>(std::rand()) + 256; }

// The string gets its full size first because Byte_Buffer writes into fixed memory. body_length
// leaves out the header: a body of 9 bytes makes a frame of 30.
std::string frame(std::uint8_t type, const std::string& body) {
  std::string out(header_size + body.size(), '\0');
  Byte_Buffer b(out.data(), static_cast<std::int32_t>(out.size()));
  b.write_u32(filler());
  b.write_u8(type);
  b.write_u32(filler());
  b.write_u32(version);
  b.write_u32(filler());
  b.write_u32(static_cast<std::uint32_t>(body.size()));
  b.write_bytes(body.data(), static_cast<std::int32_t>(body.size()));
  return out;
}

struct Header {
  std::uint8_t type = 0;
  std::uint32_t body_length = 0;
};

// Needs at least header_size bytes, which callers check first. type lies at offset 4 and
// body_length at 4 + 1 + 8 + 4 = 17; the fields between are skipped unchecked.
Header read_header(std::string_view bytes) {
  Byte_Buffer b(static_cast<const void*>(bytes.data()), static_cast<std::int32_t>(header_size));
  Header h;
  b.skip(4);
  h.type = b.read_u8();
  b.skip(8);
  b.skip(4);
  h.body_length = b.read_u32();
  return h;
}

}  // namespace

std::string P2P_Adapter::greeting(const Target_File& file) const {
  // The size must match the writes below: a gcid of 20 bytes gives 4 + 1 + 4 + 20 + 8 = 37.
  std::string hs(4 + 1 + 4 + file.gcid.size() + 8, '\0');
  Byte_Buffer h(hs.data(), static_cast<std::int32_t>(hs.size()));
  h.write_u32(1);  // connect_id
  h.write_u8(1);   // by_what
  h.write_string(file.gcid);
  h.write_u64(file.size);
  std::string in(9, '\0');
  Byte_Buffer i(in.data(), static_cast<std::int32_t>(in.size()));
  i.write_u8(1);
  i.write_u32(16384);  // min_block_size
  i.write_u32(64);     // max_block_count
  return frame(handshake, hs) + frame(interested, in);
}

Response_Head P2P_Adapter::check_greeting_answer(std::string_view buffered, int index, const Target_File& file) const {
  if (buffered.size() < header_size) return {};
  const Header h = read_header(buffered);
  // Checked before waiting for the body, or a wrong length would keep the caller buffering for
  // bytes that may never come.
  if (h.body_length > max_small_body) return refused("greeting answer body_length " + std::to_string(h.body_length));
  if (buffered.size() < header_size + h.body_length) return {};
  Byte_Buffer body(static_cast<const void*>(buffered.data() + header_size), static_cast<std::int32_t>(h.body_length));
  // Answers are expected in the order of the questions. The fields are read first and failed() is
  // asked afterwards, so a body too short is caught there.
  if (index == 0) {
    const std::uint8_t result = body.read_u8();
    if (h.type != handshake_resp || body.failed() || result != 0)
      return refused("handshake answered type " + std::to_string(h.type) + " result " + std::to_string(result));
  } else {
    body.skip(1);  // download_ratio
    // The server must offer exactly one range, from 0 to the full size of the file.
    const std::uint32_t ranges = body.read_u32();
    body.skip(1);  // the range's width octet, 0x88
    const std::uint64_t start = body.read_u64();
    const std::uint64_t length = body.read_u64();
    if (h.type != interested_resp || body.failed() || ranges != 1 || start != 0 || length != file.size)
      return refused("interested answered type " + std::to_string(h.type) + " range length " + std::to_string(length));
  }
  // Bytes past this length belong to the next answer and stay with the caller.
  return {Response_Head::ok, header_size + h.body_length, {}};
}

std::string P2P_Adapter::request(const Target_File&, std::uint64_t position, std::uint64_t length) const {
  std::string body(1 + 8 + 8 + 4, '\0');
  Byte_Buffer b(body.data(), static_cast<std::int32_t>(body.size()));
  b.write_u8(1);
  b.write_u64(position);
  b.write_u64(length);
  b.write_u32(1400);  // max_packet_size
  return frame(request_cmd, body);
}

Response_Head P2P_Adapter::check_data_head(std::string_view buffered, const Target_File&, std::uint64_t position,
                                           std::uint64_t length) const {
  // 21 + 13 = 34 bytes; the file data behind them is not part of the head.
  constexpr std::size_t head = header_size + 1 + 8 + 4;
  if (buffered.size() < header_size) return {};
  const Header h = read_header(buffered);
  // Judged as soon as the header is in, because an answer of another type may never reach 34
  // bytes.
  if (h.type != request_resp) return refused("request answered by type " + std::to_string(h.type));
  if (buffered.size() < head) {
    // A refusal in the version-51 form is one octet long.
    if (h.body_length == 1 && buffered.size() >= header_size + 1)
      return refused("request refused, result " + std::to_string(std::uint8_t(buffered[header_size])));
    return {};
  }
  Byte_Buffer b(static_cast<const void*>(buffered.data() + header_size), static_cast<std::int32_t>(head - header_size));
  const std::uint8_t result = b.read_u8();
  const std::uint64_t data_pos = b.read_u64();
  const std::uint32_t data_len = b.read_u32();
  if (result != 0) return refused("request refused, result " + std::to_string(result));
  // body_length covers the 13 bytes of fields and the data: a request for 16384 bytes must
  // announce 16397.
  if (data_pos != position || data_len != length || h.body_length != 13 + length)
    return refused("data head pos " + std::to_string(data_pos) + " len " + std::to_string(data_len) + " body_length " +
               std::to_string(h.body_length) + ", asked " + std::to_string(position) + "+" + std::to_string(length));
  return {Response_Head::ok, head, {}};
}
