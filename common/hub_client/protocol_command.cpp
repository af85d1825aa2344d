#include "common/hub_client/protocol_command.h"

#include "common/byte_buffer.h"
#include "common/aes_cipher.h"
#include "common/md5.h"
#include "common/hub_client/sequence_counter.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

Sequence_Counter& sequence_counter() {
  static Sequence_Counter counter;
  return counter;
}

std::int32_t clamp_size(std::size_t n) {
  return static_cast<std::int32_t>(std::min<std::size_t>(n, INT_MAX));
}

// Runs the cipher in place over the body under the frame key, MD5 of version and sequence
// exactly as they stand in the header, and sets the body's length to the result.
int run_cipher(const ACE_Message_Block& header, ACE_Message_Block& body, bool encrypt) {
  if (header.length() < 8) return -1;
  std::uint8_t key[MD5::digest_size];
  MD5::digest(header.rd_ptr(), 8, key);
  AES_Cipher aes;
  bool keyed = encrypt ? aes.set_encrypt_key(key, 128) : aes.set_decrypt_key(key, 128);
  if (!keyed) return -1;
  auto* data = reinterpret_cast<std::uint8_t*>(body.rd_ptr());
  auto n = static_cast<int>(body.length());
  int out_length = 0;
  bool ok = encrypt ? aes.encrypt(data, n, data, &out_length) : aes.decrypt(data, n, data, &out_length);
  if (!ok) return -1;
  body.wr_ptr(body.rd_ptr() + out_length);
  return 0;
}

}  // namespace

Protocol_Command::Protocol_Command(std::uint32_t protocol_version, bool encrypt)
    : encrypt_(encrypt), protocol_version_(protocol_version) {}

Protocol_Command::~Protocol_Command() = default;

std::uint32_t Protocol_Command::next_sequence() { return sequence_counter().next(); }

int Protocol_Command::encode(ACE_Message_Block& header, ACE_Message_Block& body) {
  sequence_ = next_sequence();
  Byte_Buffer out(header.wr_ptr(), clamp_size(header.space()));
  out.write_u32(protocol_version_);
  out.write_u32(sequence_);
  if (out.failed()) return -1;
  // The key is taken from the header block, so its first 8 bytes go in before the cipher runs.
  header.wr_ptr(out.position());
  if (encode_body(body) != 0) return -1;
  if (encrypt_ && encrypt_body(header, body) != 0) return -1;
  Byte_Buffer length_out(header.wr_ptr(), clamp_size(header.space()));
  if (body.length() > UINT32_MAX || !length_out.write_u32(static_cast<std::uint32_t>(body.length()))) {
    return -1;
  }
  header.wr_ptr(length_out.position());
  return 0;
}

int Protocol_Command::decode(const ACE_Message_Block& header, ACE_Message_Block& body) {
  reset();
  if (header.length() < HEADER_LENGTH) return -1;
  Byte_Buffer in(static_cast<const void*>(header.rd_ptr()), HEADER_LENGTH);
  protocol_version_ = in.read_u32();
  sequence_ = in.read_u32();
  std::uint32_t body_len = in.read_u32();
  // The client reads exactly the announced body; anything else is not this frame's body.
  if (body_len != body.length()) return -1;
  if (encrypt_ && decrypt_body(header, body) != 0) return -1;
  return decode_body(body);
}

std::uint32_t Protocol_Command::body_length_of(const ACE_Message_Block& header) {
  if (header.length() < HEADER_LENGTH) return 0;
  Byte_Buffer in(static_cast<const void*>(header.rd_ptr() + 8), 4);
  return in.read_u32();
}

int Protocol_Command::encrypt_body(const ACE_Message_Block& header, ACE_Message_Block& body) {
  std::size_t n = body.length();
  std::size_t room = static_cast<std::size_t>(body.end() - body.rd_ptr());
  if (n > INT_MAX - CIPHER_ROOM || room < n + CIPHER_ROOM) return -1;
  return run_cipher(header, body, true);
}

int Protocol_Command::decrypt_body(const ACE_Message_Block& header, ACE_Message_Block& body) {
  std::size_t n = body.length();
  if (n == 0 || n % AES_Cipher::block_size != 0 || n > INT_MAX) return -1;
  return run_cipher(header, body, false);
}
