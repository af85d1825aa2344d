// Whole-file reads and writes for the crash reporter's tests (reports, settings files, records).
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace crashtest {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace crashtest
