// One entry of a publish request: a path and whether it names a directory.
#pragma once

#include <cstdint>
#include <string>

struct Pub_Path_Entry {
  std::uint8_t is_dir = 0;  // non-zero: a directory, walked recursively
  std::string path;
};
