#include "common/record_name.h"

#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <optional>

namespace {

constexpr std::size_t kMaxFileNameBytes = 255;  // NAME_MAX of the Linux file systems
constexpr std::size_t kKeptBytes = 200;
constexpr std::size_t kDigestDigits = 16;
constexpr std::size_t kOtherDigestDigits = 32;
// A seed index record is a few lines of at most 1023 bytes; an owner line is near its top.
constexpr std::size_t kMostOwnerReadBytes = 64 * 1024;

std::string sha1_hex_prefix(std::string_view text, std::size_t digits) {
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

std::string mangled_name(std::string_view name) {
  std::string mangled(name);
  for (char& c : mangled) {
    if (c == '\\' || c == '/' || c == ':') c = '_';
  }
  if (mangled == "." || mangled == "..") mangled.assign(mangled.size(), '_');
  return mangled;
}

std::string joined(std::string_view folder, const std::string& file_name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  return path + file_name;
}

// The owner a seed index record names: nothing when the file cannot be read, an empty text
// when it names none.
std::optional<std::string> read_owner(const std::string& record_path) {
  std::FILE* in = std::fopen(record_path.c_str(), "rb");
  if (in == nullptr) return std::nullopt;
  std::string text(kMostOwnerReadBytes, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), in));
  std::fclose(in);
  const std::string key = "\n" + std::string(k_record_owner_key) + "=";
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return std::string();
  const std::size_t begin = at + key.size();
  std::size_t end = text.find_first_of("\r\n", begin);
  if (end == std::string::npos) end = text.size();
  return text.substr(begin, end - begin);
}

}  // namespace

std::string record_file_name(std::string_view name) {
  std::string mangled = mangled_name(name);
  if (mangled.size() <= kMaxFileNameBytes) return mangled;
  return mangled.substr(0, kKeptBytes) + '~' + sha1_hex_prefix(mangled, kDigestDigits);
}

std::string record_file_other_name(std::string_view name) {
  const std::string mangled = mangled_name(name);
  return mangled.substr(0, kKeptBytes) + '~' + sha1_hex_prefix(name, kOtherDigestDigits);
}

std::string record_file_path(std::string_view folder, std::string_view name) {
  if (name.empty()) return {};
  return joined(folder, record_file_name(name));
}

std::string record_owner_id(std::string_view media_path) { return sha1_hex_prefix(media_path, 40); }

std::string media_record_path(std::string_view folder, std::string_view media_path, std::string_view ext) {
  if (media_path.empty()) return {};
  const std::string index_name = std::string(media_path) + ".idx";
  const std::string name = std::string(media_path) + std::string(ext);
  const std::string me = record_owner_id(media_path);
  const std::optional<std::string> plain_owner = read_owner(record_file_path(folder, index_name));
  bool other = plain_owner && !plain_owner->empty() && *plain_owner != me;
  if (!plain_owner || plain_owner->empty()) {
    other = read_owner(joined(folder, record_file_other_name(index_name))) == me;
  }
  return joined(folder, other ? record_file_other_name(name) : record_file_name(name));
}
