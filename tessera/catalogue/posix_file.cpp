/*
 * Opens regular files by descriptor and reads them at explicit offsets. The type check and the
 * size come from the descriptor already open, so both describe the very file that read_at later
 * reads, even if the path is replaced meanwhile.
 */
#include "tessera/catalogue/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

Posix_File::~Posix_File() { close(); }

int open_regular_file(const std::string& path, struct stat* out) {
  // Without O_NONBLOCK, opening a FIFO that a publish folder holds under a media name would
  // wait for a writer for ever. A regular file reads the same either way; the flag is dropped.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // close may change errno, so the fstat error is kept across it for the caller.
    int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (out != nullptr) *out = st;
  return fd;
}

bool Posix_File::open_read(const std::string& path) {
  // Closing first means a failed open leaves the object closed with size 0, not still on its
  // former file.
  close();
  struct stat st {};
  int fd = open_regular_file(path, &st);
  if (fd < 0) return false;
  fd_ = fd;
  size_ = static_cast<std::uint64_t>(st.st_size);
  return true;
}

void Posix_File::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
}

void Posix_File::advise_sequential() const {
  if (fd_ >= 0) ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

std::int64_t Posix_File::read_at(std::uint64_t offset, void* buffer, std::size_t n) const {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    // pread may return less than asked: with n = 100 and a first read of 60, the next asks for 40
    // bytes at offset + 60.
    ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

std::uint64_t filetime_from_unix(std::int64_t seconds, std::int64_t nanoseconds) {
  // One second and 250 ns after the Unix epoch gives 11644473601 × 10^7 + 2, as the remainder
  // below 100 ns is dropped.
  return static_cast<std::uint64_t>(seconds + 11644473600LL) * 10000000ULL +
         static_cast<std::uint64_t>(nanoseconds / 100);
}
