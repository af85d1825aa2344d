/*
 * Holds a file open under an exclusive flock, retrying when a signal interrupts the wait.
 */
#include "platform/service/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace svc {

File_Lock::~File_Lock() { release(); }

File_Lock::Result File_Lock::lock(const std::string& path, bool wait, bool create) {
  // One object holds one lock at most; the old one goes even if the new one fails.
  release();
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
  if (fd < 0) {
    error_ = errno;
    return Result::failed;
  }
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // Saved before close, which may change errno.
    error_ = errno;
    ::close(fd);
    return error_ == EWOULDBLOCK ? Result::busy : Result::failed;
  }
  fd_ = fd;
  return Result::locked;
}

void File_Lock::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace svc
