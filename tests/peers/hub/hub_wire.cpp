/*
 * Builds and takes apart hub frames. seal derives a key from the version and sequence, enciphers
 * the plain body and puts a 12-byte header before it; open goes the same way backwards. Both
 * directions share run_cipher, and parsing goes through Reader, whose ok flag lets a caller check
 * once after several reads.
 */
#include "tests/peers/hub/hub_wire.h"

#include <openssl/evp.h>

#include <memory>

namespace test_peers::hub_wire {

namespace {
// Low byte first: 0x1234 with width 2 appends 0x34, then 0x12.
void put(Bytes& b, std::uint64_t v, int width) {
  for (int i = 0; i < width; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// EVP pads by default, adding 1 to 16 bytes when enciphering (16 become 32) and checking the
// padding in the final call when deciphering. On failure out may hold partial data, so use it only
// after true.
bool run_cipher(const Bytes& key, const Bytes& in, Bytes& out, bool encrypt) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                       EVP_CIPHER_CTX_free);
  if (!ctx || key.size() != 16) return false;
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr, encrypt) != 1) {
    return false;
  }
  out.assign(in.size() + 32, 0);
  int n = 0;
  int tail = 0;
  if (EVP_CipherUpdate(ctx.get(), out.data(), &n, in.data(), static_cast<int>(in.size())) != 1) {
    return false;
  }
  if (EVP_CipherFinal_ex(ctx.get(), out.data() + n, &tail) != 1) return false;
  out.resize(static_cast<std::size_t>(n + tail));
  return true;
}
}  // namespace

void put_u8(Bytes& b, std::uint8_t v) { put(b, v, 1); }
void put_u16(Bytes& b, std::uint16_t v) { put(b, v, 2); }
void put_u32(Bytes& b, std::uint32_t v) { put(b, v, 4); }
void put_u64(Bytes& b, std::uint64_t v) { put(b, v, 8); }
void put_string(Bytes& b, const std::string& s) {
  put_u32(b, static_cast<std::uint32_t>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
}

// at never passes the end, so the subtraction can't wrap. After a failure each further read
// returns 0 and at stays put.
std::uint64_t Reader::get(int width) {
  if (!ok || bytes.size() - at < static_cast<std::size_t>(width)) {
    ok = false;
    return 0;
  }
  std::uint64_t v = 0;
  for (int i = 0; i < width; ++i) v |= static_cast<std::uint64_t>(bytes[at + i]) << (8 * i);
  at += static_cast<std::size_t>(width);
  return v;
}

std::string Reader::string() {
  std::uint32_t n = u32();
  // Checked before the copy: a count of 5 with 3 bytes left clears ok and gives an empty string.
  if (!ok || bytes.size() - at < n) {
    ok = false;
    return {};
  }
  std::string s(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n));
  at += n;
  return s;
}

// The header takes 8 bytes, which is where Test_Hub starts reading the parameters.
Bytes p2s_body(std::uint16_t command_id, const Bytes& parameters) {
  Bytes b;
  put_u32(b, 0);
  put_u16(b, 0);
  put_u16(b, command_id);
  b.insert(b.end(), parameters.begin(), parameters.end());
  return b;
}

// Hashes the same 8 bytes that open the frame, so both sides can derive the key from the header.
// MD5 yields 16 bytes, the key size run_cipher insists on.
Bytes frame_key(std::uint32_t version, std::uint32_t sequence) {
  Bytes head;
  put_u32(head, version);
  put_u32(head, sequence);
  Bytes key(16);
  unsigned int n = 0;
  EVP_Digest(head.data(), head.size(), key.data(), &n, EVP_md5(), nullptr);
  return key;
}

Bytes encipher(const Bytes& key, const Bytes& plain) {
  Bytes out;
  run_cipher(key, plain, out, true);
  return out;
}

bool decipher(const Bytes& key, const Bytes& body, Bytes& plain) {
  return run_cipher(key, body, plain, false);
}

Bytes seal(std::uint32_t version, std::uint32_t sequence, const Bytes& plain) {
  Bytes body = encipher(frame_key(version, sequence), plain);
  Bytes frame;
  put_u32(frame, version);
  put_u32(frame, sequence);
  // The enciphered size, not the plain one: 20 plain bytes give 32 here and a frame of 44.
  put_u32(frame, static_cast<std::uint32_t>(body.size()));
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

bool open(const Bytes& frame, Opened& out) {
  Reader r{frame};
  out.version = r.u32();
  out.sequence = r.u32();
  out.body_length = r.u32();
  // r.ok comes first because it proves the frame has at least 12 bytes; otherwise the subtraction
  // would wrap. Bytes after the body fail too.
  if (!r.ok || frame.size() - 12 != out.body_length) return false;
  Bytes body(frame.begin() + 12, frame.end());
  return decipher(frame_key(out.version, out.sequence), body, out.plain);
}

}  // namespace test_peers::hub_wire
