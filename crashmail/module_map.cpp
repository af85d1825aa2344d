/*
 * Reads the process's memory map into the object's own buffer and cuts it into lines in place.
 * Neighbouring lines with the same path become one module, and the lookup searches the resulting
 * ranges. Module paths point into the buffer, so another read invalidates the paths obtained
 * before.
 */
#include "crashmail/module_map.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace crashmail {
namespace {

// Leaves p at the first character that is not a lowercase hex digit. For "7f00-8000" it returns
// 0x7f00 with p on the '-', which the caller steps over to parse the end address.
std::uintptr_t parse_hex(const char*& p, const char* end) {
  std::uintptr_t value = 0;
  for (; p < end; ++p) {
    char c = *p;
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) break;
    value = value * 16 + static_cast<std::uintptr_t>(digit);
  }
  return value;
}

bool same_text(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

}  // namespace

const char* base_name(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/') name = p + 1;
  }
  return name;
}

bool Module_Map::read() {
  count_ = 0;
  int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t size = 0;
  // One byte stays free for the terminating NUL.
  while (size + 1 < k_buffer_size) {
    ssize_t n = ::read(fd, buffer_ + size, k_buffer_size - 1 - size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size += static_cast<std::size_t>(n);
  }
  ::close(fd);
  buffer_[size] = '\0';

  // A line: "start-end perms offset dev inode   path". Lines of one file follow each other.
  char* line = buffer_;
  char* const stop = buffer_ + size;
  while (line < stop) {
    char* eol = line;
    while (eol < stop && *eol != '\n') ++eol;
    const char* p = line;
    std::uintptr_t start = parse_hex(p, eol);
    ++p;
    std::uintptr_t end = parse_hex(p, eol);
    char* path = line;
    while (path < eol && *path != '/') ++path;
    // A line whose mapping was cut off by the buffer's end has no '\n' and is not used.
    if (path < eol && eol < stop) {
      *eol = '\0';
      // Anonymous mappings have no '/' and are skipped, so they do not separate two mappings of
      // one file. Mappings at 1000-2000 and 3000-4000 become one module 1000-4000, gap included.
      if (count_ > 0 && same_text(modules_[count_ - 1].path, path)) {
        modules_[count_ - 1].end = end;
      } else if (count_ < k_max_modules) {
        modules_[count_++] = {start, end, path};
      }
    }
    line = eol + 1;
  }
  return true;
}

// The end address is exclusive, as in the map itself.
const Module* Module_Map::find(std::uintptr_t address) const {
  for (std::size_t i = 0; i < count_; ++i) {
    if (address >= modules_[i].base && address < modules_[i].end) return &modules_[i];
  }
  return nullptr;
}

}  // namespace crashmail
