/*
 * Keeps the settings file as a list of raw text lines and interprets them anew at each lookup,
 * which is why comments and unknown lines survive a load, set and save. Lookups find the section's
 * header first and then scan its lines up to the next header. Changes stay in memory until the
 * save, which replaces the file in one rename.
 */
#include "crashmail/ini/ini_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace crashmail {
namespace {

// Marks a section that was not found; index 0 is a valid header position.
constexpr std::size_t k_npos = static_cast<std::size_t>(-1);

std::string trim(const std::string& text) {
  std::size_t from = text.find_first_not_of(" \t");
  if (from == std::string::npos) return {};
  std::size_t to = text.find_last_not_of(" \t");
  return text.substr(from, to - from + 1);
}

// Text after the closing bracket is ignored: "[ info ] x" names the section "info", while "[info"
// is no header. The name may be null when only the kind of line matters.
bool is_header(const std::string& line, std::string* name) {
  std::string t = trim(line);
  if (t.size() < 2 || t.front() != '[') return false;
  std::size_t close = t.find(']');
  if (close == std::string::npos) return false;
  if (name != nullptr) *name = trim(t.substr(1, close - 1));
  return true;
}

// The key of a key=value line, or nothing.
std::optional<std::string> key_of(const std::string& line, std::string* value) {
  // Only the first '=' separates, so "a = b=c" gives the key "a" and the value "b=c".
  std::size_t eq = line.find('=');
  if (eq == std::string::npos) return std::nullopt;
  std::string key = trim(line.substr(0, eq));
  if (key.empty() || key.front() == ';' || key.front() == '#') return std::nullopt;
  if (value != nullptr) *value = trim(line.substr(eq + 1));
  return key;
}

}  // namespace

// The casts to unsigned char are needed because tolower() is undefined for negative values other
// than EOF.
bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

bool Ini_File::load(const std::string& path) {
  lines_.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    // Lines with CRLF endings lose their '\r' here, so a value never ends in one; the save writes
    // '\n' endings.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines_.push_back(line);
  }
  return !in.bad();
}

// With two sections of the same name the first one is used, for reading and for setting alike.
std::size_t Ini_File::find_section(const std::string& section) const {
  std::string name;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (is_header(lines_[i], &name) && same_name(name, section)) return i;
  }
  return k_npos;
}

// A key that is present without a value gives an empty string, not nullopt. With a repeated key
// the first line counts.
std::optional<std::string> Ini_File::get(const std::string& section, const std::string& key) const {
  std::size_t at = find_section(section);
  if (at == k_npos) return std::nullopt;
  std::string value;
  for (std::size_t i = at + 1; i < lines_.size() && !is_header(lines_[i], nullptr); ++i) {
    auto k = key_of(lines_[i], &value);
    if (k && same_name(*k, key)) return value;
  }
  return std::nullopt;
}

std::string Ini_File::get_string(const std::string& section, const std::string& key, const std::string& fallback) const {
  auto value = get(section, key);
  return value ? *value : fallback;
}

// The fallback applies only to a missing key: "12abc" reads as 12, an empty value as 0, and a
// number out of range as the nearest long long limit.
long long Ini_File::get_int(const std::string& section, const std::string& key, long long fallback) const {
  auto value = get(section, key);
  if (!value) return fallback;
  return std::strtoll(value->c_str(), nullptr, 10);
}

void Ini_File::set(const std::string& section, const std::string& key, const std::string& value) {
  std::size_t at = find_section(section);
  if (at == k_npos) {
    lines_.push_back("[" + section + "]");
    lines_.push_back(key + "=" + value);
    return;
  }
  std::size_t i = at + 1;
  std::size_t last = at;  // the section's last key line: new keys follow it, before blank lines
  for (; i < lines_.size() && !is_header(lines_[i], nullptr); ++i) {
    auto k = key_of(lines_[i], nullptr);
    if (!k) continue;
    last = i;
    if (same_name(*k, key)) {
      lines_[i] = key + "=" + value;
      return;
    }
  }
  // With the header at index 0, a key at 1 and a blank line at 2, last is 1 and the new key goes
  // in at 2, pushing the blank line down. A section without keys gets it right below the header.
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(last + 1), key + "=" + value);
}

// The folder part is kept because rename() and link() work only within one file system. A path
// without a slash gives a template in the current folder.
std::string temporary_template(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ".kxtmp." +
         std::to_string(::getpid()) + ".XXXXXX";
}

bool Ini_File::save(const std::string& path) const {
  std::string temp = temporary_template(path);
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  std::string text;
  for (const auto& line : lines_) text += line + "\n";
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  ::fchmod(fd, 0644);
  if (::close(fd) != 0) ok = false;
  // The rename comes only after a complete write and a successful close, so a failure leaves the
  // old file in place.
  if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

}  // namespace crashmail
