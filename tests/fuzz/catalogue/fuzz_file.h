// The file a fuzz input is written to before a reader opens it: one per target and process,
// in memory-backed /dev/shm when there is one, removed when the process ends.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

class Fuzz_File {
 public:
  explicit Fuzz_File(const std::string& name) {
    std::filesystem::path dir = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    path_ = (dir / ("kx-fuzz-" + std::to_string(::getpid()) + "-" + name)).string();
  }
  ~Fuzz_File() { std::remove(path_.c_str()); }

  const std::string& path() const { return path_; }

  void write(const std::uint8_t* data, std::size_t size) const {
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    if (f == nullptr) return;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }

 private:
  std::string path_;
};
