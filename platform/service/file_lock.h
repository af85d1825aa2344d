// An exclusive lock on a file (flock), held while the object lives. A lock of this kind belongs
// to the open file: a child process that inherits the descriptor holds the same lock, and the
// lock goes when the last process holding the descriptor ends, however it ends.
#pragma once

#include <string>

namespace svc {

class File_Lock {
 public:
  enum class Result { locked, busy, failed };

  File_Lock() = default;
  ~File_Lock();
  File_Lock(const File_Lock&) = delete;
  File_Lock& operator=(const File_Lock&) = delete;

  // Opens (creating it when missing, unless create is false) and locks the file; wait false
  // gives busy at once when another holder has it. failed leaves errno in error().
  Result lock(const std::string& path, bool wait, bool create = true);

  // Closes the descriptor; the lock goes with it unless a child process holds it too.
  void release();

  int fd() const { return fd_; }
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace svc
