/*
 * Answers questions about paths in two ways: by cutting the text, as for a parent folder or file
 * name, and by asking the system, where the file tests share stat_path. Failures come back as
 * false, 0 or a fallback text and are not logged, so a caller cannot tell a missing path from one
 * it may not read. make_dirs builds on is_directory and create_directory and works from the root
 * towards the file name.
 */
#include "tessera/core/path_helpers.h"

#include "common/text_helpers.h"

#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace {

// Follows symbolic links: a link is judged by its target, and a dangling one counts as missing.
bool stat_path(const std::string& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; }

}  // namespace

bool get_module_dir(std::string& dir) {
  std::vector<char> buffer(4096);
  ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink cuts a long target without an error and adds no NUL, so a result that fills the
  // buffer may be incomplete and is refused.
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return false;
  std::string path(buffer.data(), static_cast<std::size_t>(n));
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  dir = path.substr(0, slash + 1);
  return true;
}

std::string get_parent_dir(const std::string& path) {
  std::size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  // With nothing but '/' in the path, end is 0 and end - 1 would wrap. For "/a//b", slash is first
  // 3, then 2, which gives "/a/".
  std::size_t slash = end == 0 ? std::string::npos : path.rfind('/', end - 1);
  if (slash == std::string::npos) return "/";
  // Several '/' in a row before the last name stand for one.
  while (slash > 0 && path[slash - 1] == '/') --slash;
  return path.substr(0, slash + 1);
}

std::string get_file_name(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool make_dirs(const std::string& path) {
  if (is_directory(path)) return true;
  if (path.find('/') == std::string::npos) return false;
  // Position 0 of an absolute path is the root, which always exists.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    // For "/a//b/c.txt" the prefixes tried are "/a" and "/a//b"; the second '/' in a row would
    // only name "/a" again.
    if (path[slash - 1] == '/') continue;
    std::string prefix = path.substr(0, slash);
    if (is_directory(prefix)) continue;
    if (!create_directory(prefix)) return false;
  }
  return true;
}

bool create_directory(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }

bool find_file_exists(const std::string& pattern) {
  glob_t found{};
  // A backslash is an ordinary character here, and order is irrelevant since only the count is
  // used.
  int rc = ::glob(pattern.c_str(), GLOB_NOSORT | GLOB_NOESCAPE, nullptr, &found);
  bool any = rc == 0 && found.gl_pathc > 0;
  ::globfree(&found);
  return any;
}

std::uint64_t get_file_size(const std::string& path) {
  struct stat st {};
  if (!stat_path(path, st) || S_ISDIR(st.st_mode)) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

bool file_size_at_least(const std::string& path, std::uint64_t minimum) {
  return get_file_size(path) >= minimum;
}

bool is_empty_file(const std::string& path) {
  struct stat st {};
  return stat_path(path, st) && !S_ISDIR(st.st_mode) && st.st_size == 0;
}

bool file_exists(const std::string& path) {
  struct stat st {};
  return stat_path(path, st) && !S_ISDIR(st.st_mode) && st.st_size > 0;
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return stat_path(path, st) && S_ISDIR(st.st_mode);
}

bool path_exists(const std::string& path, bool require_file) {
  struct stat st {};
  return stat_path(path, st) && !(require_file && S_ISDIR(st.st_mode));
}

bool is_media_file(const std::string& name) {
  static const char* const extensions[] = {".rmvb", ".wmv", ".mp4", ".mkv", ".flv", ".avi", ".rm"};
  for (const char* ext : extensions) {
    if (ends_with_nocase(name, ext)) return true;
  }
  return false;
}

std::string normal_path(const std::string& path) {
  if (path.empty()) return path;
  return std::filesystem::path(path).lexically_normal().string();
}
