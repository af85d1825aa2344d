/*
 * Encodes bytes as Base64 through OpenSSL's EVP_EncodeBlock, into the caller's buffer or a new
 * string.
 */
#include "tessera/core/base64.h"

#include <openssl/evp.h>

#include <climits>

namespace {

// EVP_EncodeBlock takes an int length, so longer input goes in whole groups of 3 bytes.
constexpr std::size_t max_chunk = (INT_MAX / 4) / 3 * 3;

}  // namespace

std::size_t base64_encode(char* out, const void* in, std::size_t length) {
  auto* dst = reinterpret_cast<unsigned char*>(out);
  auto* src = static_cast<const unsigned char*>(in);
  std::size_t written = 0;
  *dst = '\0';
  while (length > 0) {
    std::size_t n = length < max_chunk ? length : max_chunk;
    // Each call closes with a NUL that the next one overwrites; whole groups of 3 keep padding out
    // of the middle.
    written += static_cast<std::size_t>(EVP_EncodeBlock(dst + written, src, static_cast<int>(n)));
    src += n;
    length -= n;
  }
  return written;
}

std::string base64_encode(const void* in, std::size_t length) {
  std::string text(base64_encoded_size(length), '\0');
  // Cuts off the room for the NUL: 4 input bytes reserve 9, of which 8 remain.
  text.resize(base64_encode(text.data(), in, length));
  return text;
}
