// The loaded modules of the process, read from /proc/self/maps into fixed storage: usable inside
// a signal handler (open, read and close only).
#pragma once

#include <cstddef>
#include <cstdint>

namespace crashmail {

struct Module {
  std::uintptr_t base;  // start of the file's first mapping
  std::uintptr_t end;   // end of its last mapping
  const char* path;     // full path, NUL-terminated, inside the map's buffer
};

class Module_Map {
 public:
  // Reads the current map; false when /proc/self/maps cannot be read.
  bool read();
  std::size_t count() const { return count_; }
  const Module& at(std::size_t i) const { return modules_[i]; }
  // The module holding the address, or null.
  const Module* find(std::uintptr_t address) const;

 private:
  static constexpr std::size_t k_max_modules = 2048;
  static constexpr std::size_t k_buffer_size = 1 << 20;
  char buffer_[k_buffer_size];
  Module modules_[k_max_modules];
  std::size_t count_ = 0;
};

// The file name without its folder.
const char* base_name(const char* path);

}  // namespace crashmail
