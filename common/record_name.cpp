#include "common/record_name.h"

#include "common/digest_methods.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <cstdint>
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
  EVP_Digest(text.data(), text.size(), digest, &length, sha1_method(), nullptr);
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
// when it names none. The owner line is the second of the record, so the first piece read
// nearly always holds it; only a record without one is read on, up to the limit.
std::optional<std::string> read_owner(const std::string& record_path) {
  const int fd = ::open(record_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  const std::string key = "\n" + std::string(k_record_owner_key) + "=";
  std::string text;
  char piece[4096];
  std::size_t at = std::string::npos;
  while (text.size() < kMostOwnerReadBytes) {
    const ssize_t got = ::read(fd, piece, std::min(sizeof piece, kMostOwnerReadBytes - text.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(piece, static_cast<std::size_t>(got));
    // The line is whole once a line end follows the key.
    at = text.find(key);
    if (at != std::string::npos && text.find_first_of("\r\n", at + key.size()) != std::string::npos) break;
  }
  ::close(fd);
  if (at == std::string::npos) return std::string();
  const std::size_t begin = at + key.size();
  std::size_t end = text.find_first_of("\r\n", begin);
  if (end == std::string::npos) end = text.size();
  return text.substr(begin, end - begin);
}

// Whether the records of `media_path` live under their other name (see media_record_path).
bool uses_other_name(std::string_view folder, std::string_view media_path) {
  const std::string index_name = std::string(media_path) + ".idx";
  const std::string me = record_owner_id(media_path);
  const std::optional<std::string> plain_owner = read_owner(record_file_path(folder, index_name));
  if (plain_owner && !plain_owner->empty()) return *plain_owner != me;
  return read_owner(joined(folder, record_file_other_name(index_name))) == me;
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
  const std::string name = std::string(media_path) + std::string(ext);
  return joined(folder, uses_other_name(folder, media_path) ? record_file_other_name(name) : record_file_name(name));
}

Media_Record_Paths media_record_paths(std::string_view folder, std::string_view media_path) {
  if (media_path.empty()) return {};
  const std::string index_name = std::string(media_path) + ".idx";
  const std::string qcid_name = std::string(media_path) + ".qcid";
  if (uses_other_name(folder, media_path)) {
    return {joined(folder, record_file_other_name(index_name)), joined(folder, record_file_other_name(qcid_name))};
  }
  return {joined(folder, record_file_name(index_name)), joined(folder, record_file_name(qcid_name))};
}
