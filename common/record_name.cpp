#include "common/record_name.h"

#include <openssl/evp.h>

#include <cstdint>

namespace {

constexpr std::size_t kMaxFileNameBytes = 255;  // NAME_MAX of the Linux file systems
constexpr std::size_t kKeptBytes = 200;
constexpr std::size_t kDigestDigits = 16;

std::string sha1_hex_prefix(const std::string& text, std::size_t digits) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr);
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned int i = 0; i < length && out.size() < digits; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0x0F];
  }
  out.resize(digits);
  return out;
}

}  // namespace

std::string record_file_name(std::string_view name) {
  std::string mangled(name);
  for (char& c : mangled) {
    if (c == '\\' || c == '/' || c == ':') c = '_';
  }
  if (mangled == "." || mangled == "..") mangled.assign(mangled.size(), '_');
  if (mangled.size() <= kMaxFileNameBytes) return mangled;
  return mangled.substr(0, kKeptBytes) + '~' + sha1_hex_prefix(mangled, kDigestDigits);
}

std::string record_file_path(std::string_view folder, std::string_view name) {
  if (name.empty()) return {};
  std::string path(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  return path + record_file_name(name);
}
