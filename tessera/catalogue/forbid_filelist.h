// The set of media files that must not be published: full paths, one a line, read from the
// list file, plus the paths that the console cancelled since the last read.
#pragma once

#include "platform/logging/log.h"
#include "tessera/core/critical_section.h"

#include <set>
#include <string>

class ForbidFilelist {
 public:
  KX_CLASS_LOGGER("ForbidFilelist")

  static ForbidFilelist& instance();

  void set_file_name(const std::string& name);
  // Replaces the set by the file's lines (every line is an entry, an empty one too; a line
  // longer than 2046 characters counts as several). False when the file cannot be opened,
  // which leaves the set empty.
  bool load();
  // Exact, case-sensitive match of the whole path.
  bool contains(const std::string& path) const;
  // Forbids one more path until the next load.
  void add(const std::string& path);

 private:
  ForbidFilelist() = default;

  mutable Critical_Section_Mutex lock_;
  std::string file_name_;
  std::set<std::string> paths_;
};
