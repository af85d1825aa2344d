// A file opened for reading by descriptor, closed when the object goes. Reads are 64-bit
// positioned and retry until the count is in or the file ends.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

class Posix_File {
 public:
  Posix_File() = default;
  // Takes an open descriptor of a regular file of `size` bytes (open_regular_file).
  Posix_File(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~Posix_File();
  Posix_File(const Posix_File&) = delete;
  Posix_File& operator=(const Posix_File&) = delete;

  // Opens an existing regular file read-only. False (errno set) otherwise; a directory fails
  // with EISDIR.
  bool open_read(const std::string& path);
  bool is_open() const { return fd_ >= 0; }
  void close();
  // Tells the kernel the file will be read front to back (deeper read-ahead).
  void advise_sequential() const;

  // Size in bytes at the time of the open.
  std::uint64_t size() const { return size_; }

  // Reads up to n bytes at offset: the bytes read (fewer only at the end of the file), or -1
  // on a read error.
  std::int64_t read_at(std::uint64_t offset, void* buffer, std::size_t n) const;

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// Opens an existing regular file read-only and gives its descriptor, or -1 (errno set: EISDIR
// for a directory, EINVAL for another kind). A FIFO or device never blocks the open.
int open_regular_file(const std::string& path, struct stat* st = nullptr);

// FILETIME of a stat time: (seconds + 11644473600) × 10^7 + nanoseconds / 100.
std::uint64_t filetime_from_unix(std::int64_t seconds, std::int64_t nanoseconds);
