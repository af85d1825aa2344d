/*
 * Scans a file block by block through the caller's buffer for the first marker followed by at
 * least one digit or dot, and copies up to 23 such characters out, zero-terminated. Each round
 * moves the unread tail to the buffer's front and reads behind it, so nothing is allocated. The
 * output changes only on success, and a read error other than EINTR counts as the end of the file.
 */
#include "crashmail/version_marker.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace crashmail {
namespace {

constexpr char k_version_marker[] = "\x7fKXVERSION=";
constexpr std::size_t k_marker_length = sizeof k_version_marker - 1;

bool is_version_char(char c) { return (c >= '0' && c <= '9') || c == '.'; }

}  // namespace

bool text_starts_with(const char* text, const char* prefix) {
  while (*prefix != '\0') {
    if (*text++ != *prefix++) return false;
  }
  return true;
}

bool read_version_marker(const char* path, char* scan, std::size_t scan_size, char (&version)[k_version_text_max + 1]) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Blocks overlap by a marker and a version text, so that one straddling two blocks is found.
  const std::size_t overlap = k_marker_length + k_version_text_max + 1;
  std::size_t kept = 0;
  bool found = false;
  for (;;) {
    ssize_t n = ::read(fd, scan + kept, scan_size - kept);
    if (n < 0 && errno == EINTR) continue;
    const bool at_end = n <= 0;
    const std::size_t size = kept + (n > 0 ? static_cast<std::size_t>(n) : 0);
    std::size_t i = 0;
    for (; i + k_marker_length <= size; ++i) {
      if (scan[i] != k_version_marker[0]) continue;
      bool match = true;
      for (std::size_t k = 1; k < k_marker_length && match; ++k) match = scan[i + k] == k_version_marker[k];
      if (!match) continue;
      const std::size_t from = i + k_marker_length;
      // Fewer than 24 bytes after the marker could cut the version short. The marker then starts
      // within the last 34 bytes, inside the 35 carried over.
      if (size - from < k_version_text_max + 1 && !at_end) break;  // the rest comes with the next block
      std::size_t len = 0;
      while (from + len < size && len < k_version_text_max && is_version_char(scan[from + len])) ++len;
      // A marker with no version behind it does not end the search.
      if (len == 0) continue;
      for (std::size_t k = 0; k < len; ++k) version[k] = scan[from + k];
      version[len] = '\0';
      found = true;
      break;
    }
    if (found || at_end) break;
    kept = size < overlap ? size : overlap;
    // Copying upwards is right for overlapping ranges, as the source never lies below the target.
    for (std::size_t k = 0; k < kept; ++k) scan[k] = scan[size - kept + k];
  }
  ::close(fd);
  return found;
}

}  // namespace crashmail
