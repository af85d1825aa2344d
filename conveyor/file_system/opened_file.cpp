/*
 * Builds a file's identity from fstat or stat through one shared conversion, so the identity kept
 * at the open compares field by field with one taken later from the path.
 */
#include "conveyor/file_system/opened_file.h"

#include <sys/stat.h>

namespace conveyor {

namespace {

File_Identity identity_of(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, static_cast<std::int64_t>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec};
}

}  // namespace

std::optional<File_Identity> File_Identity::of_descriptor(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return identity_of(st);
}

std::optional<File_Identity> File_Identity::of_path(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a linked path yields its target's inode, as the open
  // descriptor does.
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return identity_of(st);
}

std::shared_ptr<const Opened_File> Opened_File::of(int fd, const std::string& path) {
  const std::optional<File_Identity> identity = File_Identity::of_descriptor(fd);
  if (!identity) return nullptr;
  return std::make_shared<const Opened_File>(path, *identity);
}

}  // namespace conveyor
