#include "tessera/catalogue/file_object.h"

#include "tessera/catalogue/file_util.h"

#include <sys/stat.h>

void File_Object::set_path(const std::string& path) {
  path_ = path;
  cid_.clear();
  file_size_ = 0;
  gcid_.clear();
}

void File_Object::compute_cid() {
  if (!cid_.empty()) return;
  // Only a regular file is opened: opening a FIFO that a request named would wait for a writer.
  struct stat st{};
  if (::stat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  std::uint8_t cid[FileUtil::kIdLength];
  std::uint32_t length = sizeof cid;
  if (FileUtil::calc_cid(path_, cid, length) == FileUtil::kDone) cid_.assign(reinterpret_cast<const char*>(cid), length);
}

void File_Object::compute_size() {
  struct stat st{};
  if (::stat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    file_size_ = unreadable_size;
    return;
  }
  file_size_ = static_cast<std::uint64_t>(st.st_size);
}
