// Target_Files: the served files as the load driver knows them, read from a manifest of lines
// "<gcid hex> <size> <path> <url path>", each file mapped so response bytes can be compared.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct Target_File {
  std::string gcid;  // raw bytes
  std::uint64_t size = 0;
  std::string path;
  std::string url;
  const std::uint8_t* bytes = nullptr;  // the mapped file, size bytes
};

class Target_Files {
 public:
  // Null (with the cause in `error`) when the manifest or a file cannot be read, or a file's
  // size differs from its line.
  static std::unique_ptr<Target_Files> load(const std::string& manifest, std::string& error);
  ~Target_Files();
  Target_Files(const Target_Files&) = delete;
  Target_Files& operator=(const Target_Files&) = delete;

  const std::vector<Target_File>& files() const { return files_; }

 private:
  Target_Files() = default;
  std::vector<Target_File> files_;
};
