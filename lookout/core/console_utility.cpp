/*
 * Small helpers for text, paths, files and times, independent of each other apart from the version
 * reader and its parser. Some forward to the shared text helpers; the others work on the file
 * system or on the two time scales. Failure shows in the result: false, an empty string, or all
 * bits set for a file size.
 */
#include "lookout/core/console_utility.h"

#include "common/program_version.h"
#include "common/text_helpers.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <vector>

namespace {
constexpr std::uint64_t k_filetime_epoch_offset = 116444736000000000ULL;  // 1601 to 1970, 100 ns
constexpr std::uint64_t k_filetime_per_second = 10000000ULL;

// "a.b.c.d" with four numbers of at most 16 bits, at the start of `text`.
bool parse_version(std::string_view text, std::array<std::uint16_t, 4>& parts) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < parts.size(); ++n) {
    if (n > 0) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
    std::uint32_t value = 0;
    std::size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
      value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
      // Checked at each digit, so value never exceeds 655359 and cannot overflow, however long the
      // run of digits is.
      if (value > 0xFFFF) return false;
    }
    if (digits == 0) return false;
    parts[n] = static_cast<std::uint16_t>(value);
  }
  return true;
}
}  // namespace

std::string int_to_string(int value) { return std::to_string(value); }

std::string uint_to_string(std::uint32_t value) { return std::to_string(value); }

long string_to_long(std::string_view text) { return static_cast<long>(parse_leading_int64(text)); }

std::uint32_t string_to_ip(const std::string& text) { return ip_from_string(text); }

std::string to_lower(std::string_view text) { return to_lower_ascii(text); }

bool split_path(const std::string& path, std::string& folder, std::string& name, std::string& extension) {
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  // Copies first: the outputs may be the input.
  std::string new_folder = path.substr(0, slash + 1);
  std::string new_name = path.substr(slash + 1);
  std::string::size_type dot = new_name.rfind('.');
  // With no dot in the name, extension keeps its old content. "/a/b.tar.gz" gives "/a/",
  // "b.tar.gz" and ".gz".
  if (dot != std::string::npos) extension = new_name.substr(dot);
  folder = std::move(new_folder);
  name = std::move(new_name);
  return true;
}

bool is_sub_path(std::string_view parent, std::string_view child) { return is_parent_path(parent, child); }

std::uint64_t get_file_size(const std::string& path) {
  struct stat st {};
  // All bits set, because 0 is a valid size for an empty file.
  if (::stat(path.c_str(), &st) != 0) return ~std::uint64_t{0};
  return static_cast<std::uint64_t>(st.st_size);
}

bool get_file_version(const std::string& path, std::uint16_t& major, std::uint16_t& minor, std::uint16_t& build,
                      std::uint16_t& revision) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  const std::string_view marker = kxversion::k_marker;
  // Reads in blocks that overlap by the longest match (marker and a version text), so a marker
  // that straddles two blocks is still found.
  constexpr std::size_t k_block = 1 << 16;
  // Four numbers of five digits and three dots: 23 characters.
  constexpr std::size_t k_version_max = 4 * 5 + 3;
  const std::size_t overlap = marker.size() + k_version_max;
  std::vector<char> buffer;
  for (;;) {
    std::size_t kept = buffer.size();
    buffer.resize(kept + k_block);
    file.read(buffer.data() + kept, static_cast<std::streamsize>(k_block));
    buffer.resize(kept + static_cast<std::size_t>(file.gcount()));
    // A read that comes up short sets the stream's fail state, so this is also true for a last,
    // partly filled block, which still gets searched.
    const bool at_end = !file;
    std::string_view data(buffer.data(), buffer.size());
    std::size_t from = 0;
    for (;;) {
      std::size_t at = data.find(marker, from);
      if (at == std::string_view::npos) break;
      std::string_view rest = data.substr(at + marker.size());
      // The marker then starts within the last overlap bytes, so it survives the erase below and
      // is found again with more data behind it.
      if (rest.size() < k_version_max && !at_end) break;  // the rest comes with the next block
      std::array<std::uint16_t, 4> parts{};
      if (parse_version(rest.substr(0, std::min(rest.size(), k_version_max + 1)), parts)) {
        major = parts[0];
        minor = parts[1];
        build = parts[2];
        revision = parts[3];
        return true;
      }
      // A marker without a valid version is skipped and the search resumes one byte further on.
      // The four outputs stay untouched until a version parses.
      from = at + 1;
    }
    if (at_end) return false;
    if (buffer.size() > overlap) buffer.erase(buffer.begin(), buffer.end() - static_cast<std::ptrdiff_t>(overlap));
  }
}

// Drops fractions of a second. The input must not lie before 1970, as the subtraction is unsigned.
std::uint64_t filetime_to_time(std::uint64_t filetime) {
  return (filetime - k_filetime_epoch_offset) / k_filetime_per_second;
}

std::uint64_t time_to_filetime(std::uint32_t seconds) {
  // Widened to 64 bits before adding, because the offset alone is 11644473600 seconds, beyond 32
  // bits. For 1 second the result is 116444736010000000.
  return (static_cast<std::uint64_t>(seconds) + k_filetime_epoch_offset / k_filetime_per_second) *
         k_filetime_per_second;
}

std::string date_string(std::int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (::localtime_r(&t, &local) == nullptr) return "";
  char text[32];
  // Uses the local time zone, so the same moment can give different days on different machines. tm
  // counts years from 1900 and months from 0: 124, 2 and 5 become "20240305".
  std::snprintf(text, sizeof text, "%d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  return text;
}
