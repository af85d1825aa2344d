/*
 * Keeps one process-wide set of path strings, rebuilt by load() from a text file and extended by
 * add(). A single mutex guards the file name and the set, so contains() waits out a running load
 * and never sees a half-filled set.
 */
#include "tessera/catalogue/forbid_filelist.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>

namespace {
constexpr std::size_t kMostCharactersPerEntry = 2046;
}  // namespace

ForbidFilelist& ForbidFilelist::instance() {
  static ForbidFilelist the_list;
  return the_list;
}

void ForbidFilelist::set_file_name(const std::string& name) {
  Critical_Section_Guard guard(lock_);
  file_name_ = name;
}

bool ForbidFilelist::load() {
  Critical_Section_Guard guard(lock_);
  KX_LOG_INFO(class_logger(), "try load forbid filelist from:" << file_name_);
  paths_.clear();
  std::ifstream in(file_name_, std::ios::binary);
  if (!in) {
    KX_LOG_WARN(class_logger(), "fopen:" << file_name_ << " errno:" << errno);
    return false;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A line ends at LF or CR LF; a line longer than an entry may be splits into entries.
  std::string::size_type pos = 0;
  while (pos < text.size()) {
    std::string::size_type end = text.find('\n', pos);
    std::string::size_type line_end = end == std::string::npos ? text.size() : end;
    std::string::size_type content_end = line_end;
    // The CR goes only when an LF follows it; a last line without LF keeps its CR as part of the
    // entry.
    if (end != std::string::npos && content_end > pos && text[content_end - 1] == '\r') --content_end;
    // The body runs at least once, so an empty line still inserts an empty entry. A line of 5000
    // characters gives entries of 2046, 2046 and 908.
    do {
      std::string::size_type n = std::min(content_end - pos, kMostCharactersPerEntry);
      paths_.insert(text.substr(pos, n));
      pos += n;
    } while (pos < content_end);
    pos = line_end + 1;
  }
  return true;
}

bool ForbidFilelist::contains(const std::string& path) const {
  Critical_Section_Guard guard(lock_);
  return paths_.count(path) != 0;
}

void ForbidFilelist::add(const std::string& path) {
  Critical_Section_Guard guard(lock_);
  paths_.insert(path);
}
