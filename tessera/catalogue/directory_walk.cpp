/*
 * One Walk object serves one call and carries the set of visited directories through the
 * recursion. Each level reports its files while it reads the listing and only collects its
 * subdirectories, entering them once that listing is closed. A false result passes up through
 * every level and means that the stop check fired; a missing or unreadable directory gives true.
 */
#include "tessera/catalogue/directory_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace {

using Directory_Id = std::pair<dev_t, ino_t>;

class Walk {
 public:
  Walk(const Walked_File_Visitor& on_file, const Walk_Stop_Check& stop, bool recursive)
      : on_file_(on_file), stop_(stop), recursive_(recursive) {}

  // False when stopped.
  bool directory(std::string dir) {
    struct stat st{};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
    // stat() follows links, so a link and its target give the same pair; it is recorded before
    // descending, so that a link to a parent directory ends here.
    if (!walked_.insert({st.st_dev, st.st_ino}).second) return true;
    if (dir.empty() || dir.back() != '/') dir += '/';

    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.c_str()), &::closedir);
    if (!listing) return true;
    std::vector<std::string> subdirs;
    while (const dirent* entry = ::readdir(listing.get())) {
      if (stop_ && stop_()) return false;
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string path = dir + name;
      if (::stat(path.c_str(), &st) != 0) continue;  // a dangling link, or gone meanwhile
      if (S_ISDIR(st.st_mode)) {
        subdirs.push_back(path);
      } else if (S_ISREG(st.st_mode)) {
        on_file_(path, static_cast<std::uint64_t>(st.st_size));
      }
    }
    // Closed before the recursion, so that a deep tree does not keep one descriptor open per
    // level.
    listing.reset();
    if (!recursive_) return true;
    for (const std::string& sub : subdirs) {
      if (!directory(sub)) return false;
    }
    return true;
  }

 private:
  const Walked_File_Visitor& on_file_;
  const Walk_Stop_Check& stop_;
  bool recursive_;
  std::set<Directory_Id> walked_;
};

}  // namespace

bool walk_directory(const std::string& dir, bool recursive, const Walked_File_Visitor& on_file,
                    const Walk_Stop_Check& stop) {
  if (dir.empty()) return true;
  Walk walk(on_file, stop, recursive);
  return walk.directory(dir);
}
