// A media file opened for inspection: a read position over a Posix_File, with the seek and
// exact-read steps that the container readers take.
#pragma once

#include "tessera/catalogue/posix_file.h"

#include <cstdint>
#include <string>

class Media_File {
 public:
  Media_File() = default;
  // Inspects a file that the caller holds open (and keeps open while this lives).
  explicit Media_File(const Posix_File& file) : file_(&file) {}
  Media_File(const Media_File&) = delete;
  Media_File& operator=(const Media_File&) = delete;

  bool open(const std::string& path) {
    file_ = &own_;
    return own_.open_read(path);
  }
  std::uint64_t size() const { return file_->size(); }
  std::uint64_t tell() const { return pos_; }

  // origin: SEEK_SET, SEEK_CUR or SEEK_END. A position before the start fails; one past the
  // end is allowed (the next read fails).
  bool seek(std::int64_t offset, int origin);
  // Reads exactly n bytes at the position and moves past them; false when fewer arrive.
  bool read(void* out, std::size_t n);

 private:
  Posix_File own_;
  const Posix_File* file_ = &own_;
  std::uint64_t pos_ = 0;
};
