// Temporary folders, files and helper programs for the catalogue tests.
#pragma once

#include "tests/support/temp_dir.h"
#include "tests/support/wire_bytes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace catalogue_test {

using kxtest::Temp_Dir;

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

// A file of `size` bytes that is sparse where it can be: random bytes everywhere for small
// sizes; for large ones zeros with random patches across every `stride` boundary (by default
// 256 KiB, which every block boundary is; 0 for none), at the CID sample offsets and at the
// end, so that a block or sample taken from the wrong place gives another digest.
inline void make_test_file(const std::string& path, std::uint64_t size, std::uint32_t seed,
                           std::uint64_t stride = 262144) {
  constexpr std::uint64_t kDenseUpTo = 1 << 20;
  if (size <= kDenseUpTo) {
    write_file(path, random_bytes(static_cast<std::size_t>(size), seed));
    return;
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  std::mt19937 gen(seed);
  auto patch = [&](std::uint64_t at) {
    std::uint64_t start = at >= 64 ? at - 64 : 0;
    std::uint64_t end = std::min(size, at + 64);
    std::string bytes(static_cast<std::size_t>(end - start), '\0');
    for (char& c : bytes) c = static_cast<char>(gen() & 0xFF);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(start)),
              static_cast<ssize_t>(bytes.size()));
  };
  for (std::uint64_t at = 0; stride > 0 && at < size; at += stride) patch(at);
  for (std::uint64_t at : {size / 3, size / 3 + 20480, size - 20480, size - 1}) patch(at);
  ::close(fd);
}

// Runs a shell command; its standard output, and its exit status in `status`.
inline std::string run_command(const std::string& command, int& status) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    status = -1;
    return out;
  }
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  status = ::pclose(pipe);
  return out;
}

inline std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

using kxtest::hex;

}  // namespace catalogue_test
