#include "platform/files/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The rename itself lives in the folder: synced, it survives a power loss too. A folder that
// cannot be synced leaves the file written all the same.
void sync_folder_of(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Atomic_Write_Result write_file_atomically(const std::string& path, std::string_view bytes) {
  // A short hidden name keeps the temporary within the file-name limit whatever the target is.
  std::string::size_type slash = path.rfind('/');
  std::string temp = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
                     ".kxtmp.XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return Atomic_Write_Result::cannot_create;
  ::fchmod(fd, 0644);
  bool written = write_all(fd, bytes);
  // On the disk before the rename: after a power loss the new name must not name an empty file.
  if (written && ::fsync(fd) != 0) written = false;
  int saved = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    saved = errno;
  }
  if (!written) {
    ::unlink(temp.c_str());
    errno = saved;
    return Atomic_Write_Result::write_failed;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return Atomic_Write_Result::cannot_create;
  }
  sync_folder_of(path);
  return Atomic_Write_Result::ok;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}
