// What a published file was when conveyor opened it for a gcid, and the check that a read from it
// still got that file's bytes.
#pragma once

#include "platform/proactor/read_file_check.h"

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace conveyor {

// The marks by which a file rewritten in place or replaced shows: which file it is (device and
// inode), its size, and its modification time to the nanosecond (a rewrite within the second of
// the last one keeps the seconds).
struct File_Identity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t mtime_seconds = 0;
  long mtime_nanoseconds = 0;

  bool operator==(const File_Identity&) const = default;

  // None when the file cannot be looked at.
  static std::optional<File_Identity> of_descriptor(int fd);
  static std::optional<File_Identity> of_path(const std::string& path);
};

// A published file as conveyor opened it. A read from it holds that file's bytes when, looked at
// after the read, its path still names the inode opened, with the size and modification time it
// had at the open. A write sets the modification time before it copies its bytes in, so a time
// unchanged after the read means the read saw none of them; a file replaced by rename is another
// inode at the path (the descriptor still reads the old one). One look at the path tells both:
// while the descriptor holds the inode open, no other file can take its number.
class Opened_File : public proactor::Read_File_Check {
 public:
  // The error of a read from a file that changed since it was opened.
  static constexpr int changed_error = ESTALE;

  // fd: just opened on path. Null when the file cannot be looked at.
  static std::shared_ptr<const Opened_File> of(int fd, const std::string& path);

  Opened_File(std::string path, const File_Identity& at_open) : path_(std::move(path)), at_open_(at_open) {}

  const std::string& path() const { return path_; }
  // Whether the file at the path is still the one opened, as it was.
  bool unchanged() const { return File_Identity::of_path(path_) == at_open_; }
  // Run on the reader thread after each read of the file: 0, or changed_error.
  int after_read(int) const override { return unchanged() ? 0 : changed_error; }

 private:
  std::string path_;
  File_Identity at_open_;
};

}  // namespace conveyor
