/*
 * Turns "key=value" text into a sorted map and back, and reads such files with a size limit.
 * parse() unescapes values and format() escapes them, so the map holds the plain text. The getters
 * report a missing or malformed value through an error string and leave the output untouched.
 */
#include "platform/service/key_value_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace svc {

namespace {

std::string escape(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    // The backslash itself must be escaped too: otherwise a value holding a backslash followed by
    // n would come back as a line break.
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

std::string unescape(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    // A backslash at the end, or before any other character, is kept as it is, so "C:\temp" typed
    // by hand survives.
    if (c == '\\' && i + 1 < value.size()) {
      char n = value[i + 1];
      if (n == '\\' || n == 'n' || n == 'r') {
        out += n == '\\' ? '\\' : (n == 'n' ? '\n' : '\r');
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

std::string trim_blanks(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

}  // namespace

// The old content goes first; after a failure the map holds the entries before the bad line.
bool Key_Value_File::parse(const std::string& text, std::string& error) {
  values_.clear();
  size_t pos = 0;
  int line_no = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    // For a last line without a line end this lies past the text, which ends the loop.
    pos = end + 1;
    ++line_no;
    // Drops the CR of a CR LF ending; one that belongs to a value is written as an escape and is
    // not touched here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A '#' marks a comment only in the first column.
    if (trim_blanks(line).empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      error = "line " + std::to_string(line_no) + ": no '='";
      return false;
    }
    std::string key = trim_blanks(line.substr(0, eq));
    if (key.empty()) {
      error = "line " + std::to_string(line_no) + ": empty key";
      return false;
    }
    // The first '=' splits the line, so a value may contain more of them. Only the key is trimmed:
    // "a = b" gives key "a" and value " b".
    if (!values_.emplace(key, unescape(line.substr(eq + 1))).second) {
      error = "line " + std::to_string(line_no) + ": key '" + key + "' given twice";
      return false;
    }
  }
  return true;
}

std::string Key_Value_File::format(const std::string& header) const {
  std::string out = "# " + header + "\n";
  for (const auto& [key, value] : values_) out += key + "=" + escape(value) + "\n";
  return out;
}

void Key_Value_File::set(const std::string& key, const std::string& value) { values_[key] = value; }

void Key_Value_File::set_number(const std::string& key, uint32_t value) {
  values_[key] = std::to_string(value);
}

bool Key_Value_File::has(const std::string& key) const { return values_.count(key) != 0; }

bool Key_Value_File::get_text(const std::string& key, std::string& value, std::string& error) const {
  auto it = values_.find(key);
  if (it == values_.end()) {
    error = "key '" + key + "' is missing";
    return false;
  }
  value = it->second;
  return true;
}

bool Key_Value_File::get_number(const std::string& key, uint32_t& value, std::string& error) const {
  std::string text;
  if (!get_text(key, text, error)) return false;
  text = trim_blanks(text);
  uint64_t n = 0;
  // Ten digits hold every 32-bit number and cannot overflow n. The range check below then rejects
  // 4294967296 but accepts 4294967295. Leading zeros count towards the ten.
  bool ok = !text.empty() && text.size() <= 10;
  for (char c : text) {
    if (c < '0' || c > '9') {
      ok = false;
      break;
    }
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  if (!ok || n > UINT32_MAX) {
    error = "key '" + key + "' is not a number: '" + text + "'";
    return false;
  }
  value = static_cast<uint32_t>(n);
  return true;
}

bool Key_Value_File::check_keys(std::initializer_list<const char*> known, std::string& error) const {
  for (const auto& entry : values_) {
    bool found = false;
    for (const char* k : known) found = found || entry.first == k;
    if (!found) {
      error = "unknown key '" + entry.first + "'";
      return false;
    }
  }
  return true;
}

bool read_small_file(const std::string& path, size_t max_size, std::string& text, int& err) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return false;
  }
  text.clear();
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    // Checked before appending, so text never exceeds max_size and a file of exactly that size
    // passes. Counting the bytes read needs no file size in advance.
    if (text.size() + static_cast<size_t>(n) > max_size) {
      err = EFBIG;
      ::close(fd);
      return false;
    }
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace svc
