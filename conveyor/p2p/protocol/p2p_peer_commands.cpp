/*
 * Lays out the bodies of the three peer commands that have fields, and prints those fields for
 * logs. Each decoder reads in the order its encoder writes, so the two must change together, along
 * with the body_length in the class. Reads and writes go ahead unchecked, and one failed() test at
 * the end decides the result; only the handshake, with its variable length, also tests midway.
 */
#include "conveyor/p2p/protocol/p2p_peer_commands.h"

#include "conveyor/utils/utils.h"

#include <sstream>

std::string P2P_Handshake_Command::gcid_hex() const { return bytes_to_hex(gcid.data(), gcid.size()); }

std::string P2P_Handshake_Command::desc() const {
  std::ostringstream s;
  // Without unsigned() the stream would print by_what as a character.
  s << "connect_id=" << connect_id << "\r\nby_what=" << unsigned(by_what) << "\r\ngcid=" << gcid_hex()
    << "\r\nfile_size=" << file_size << "\r\n";
  return s.str();
}

int P2P_Handshake_Command::encode_body(Byte_Buffer& out) const {
  out.write_u32(connect_id);
  out.write_u8(by_what);
  out.write_string(gcid);
  out.write_u64(file_size);
  return out.failed() ? -1 : 0;
}

int P2P_Handshake_Command::decode_body(Byte_Buffer& in) {
  connect_id = in.read_u32();
  by_what = in.read_u8();
  const std::uint32_t length = in.read_u32();
  // Checked before the resize, so a peer's length cannot force a large allocation. A length of 20
  // with 24 bytes left passes, but leaves 4 for file_size, and the last test returns -1.
  if (in.failed() || length > p2p::max_gcid_length || length > static_cast<std::uint32_t>(in.remaining())) return -1;
  gcid.resize(length);
  in.read_bytes(gcid.data(), static_cast<std::int32_t>(length));
  file_size = in.read_u64();
  return in.failed() ? -1 : 0;
}

std::string P2P_Interested_Command::desc() const {
  std::ostringstream s;
  s << "by_what=" << unsigned(by_what) << "\r\nmin_block_size=" << min_block_size
    << "\r\nmax_block_count=" << max_block_count << "\r\n";
  return s.str();
}

int P2P_Interested_Command::encode_body(Byte_Buffer& out) const {
  out.write_u8(by_what);
  out.write_u32(min_block_size);
  out.write_u32(max_block_count);
  return out.failed() ? -1 : 0;
}

int P2P_Interested_Command::decode_body(Byte_Buffer& in) {
  by_what = in.read_u8();
  min_block_size = in.read_u32();
  max_block_count = in.read_u32();
  return in.failed() ? -1 : 0;
}

std::string P2P_Request_Command::desc() const {
  std::ostringstream s;
  s << "by_what=" << unsigned(by_what) << "\r\nfile_pos=" << file_pos << "\r\nfile_length=" << file_length
    << "\r\nmax_packet_size=" << max_packet_size << "\r\n";
  return s.str();
}

int P2P_Request_Command::encode_body(Byte_Buffer& out) const {
  out.write_u8(by_what);
  out.write_u64(file_pos);
  out.write_u64(file_length);
  out.write_u32(max_packet_size);
  return out.failed() ? -1 : 0;
}

int P2P_Request_Command::decode_body(Byte_Buffer& in) {
  by_what = in.read_u8();
  file_pos = in.read_u64();
  file_length = in.read_u64();
  max_packet_size = in.read_u32();
  // Only missing bytes fail here; the values of position, length and packet size are passed on as
  // received.
  return in.failed() ? -1 : 0;
}
