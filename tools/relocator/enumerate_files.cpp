/*
 * Walks a folder tree depth first and collects the paths whose extension is wanted. Each entry is
 * first sorted by kind_of: folders lead to a recursive call that appends to the same list, files
 * are compared by extension_of, and the rest is passed over.
 */
#include "tools/relocator/enumerate_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

namespace {

// A skipped entry is neither walked nor listed.
enum class Kind { folder, file, skipped };

// The kind of an entry, from the listing when it tells and from the file system otherwise.
Kind kind_of(const std::string& path, unsigned char d_type) {
  if (d_type == DT_DIR) return Kind::folder;
  // Whatever is neither a folder nor a link counts as a file here, pipes and sockets included.
  if (d_type != DT_LNK && d_type != DT_UNKNOWN) return Kind::file;
  struct stat info {};
  // lstat looks at the entry itself, so a link to a folder is not mistaken for a real folder.
  if (::lstat(path.c_str(), &info) != 0) return Kind::skipped;
  if (S_ISDIR(info.st_mode)) return Kind::folder;
  if (!S_ISLNK(info.st_mode)) return Kind::file;
  // A link to a file names that file; a link to a folder is left alone.
  if (::stat(path.c_str(), &info) != 0) return Kind::skipped;
  return S_ISDIR(info.st_mode) ? Kind::skipped : Kind::file;
}

std::string extension_of(const std::string& name) {
  const std::string::size_type dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? name : name.substr(dot);
  // Only A to Z change, so other bytes of a UTF-8 name stay intact: "Film.RMVB" gives ".rmvb". The
  // configured extensions are not lowered, so one written in capitals matches nothing.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
  return ext;
}

struct Dir_Closer {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

void enumerate_files(const std::string& dir, const std::vector<std::string>& extensions, std::vector<std::string>& out) {
  // "/pub" and "/pub/" both give the prefix "/pub/", so paths never get a doubled '/' here.
  const std::string prefix = !dir.empty() && dir.back() == '/' ? dir : dir + "/";
  std::unique_ptr<DIR, Dir_Closer> listing(::opendir(prefix.c_str()));
  if (!listing) return;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = prefix + name;
    switch (kind_of(path, entry->d_type)) {
      case Kind::folder:
        // The listing of this folder stays open during the call, so the walk holds one open folder
        // per level of depth.
        enumerate_files(path, extensions, out);
        break;
      case Kind::file: {
        const std::string ext = extension_of(name);
        if (!ext.empty() && std::find(extensions.begin(), extensions.end(), ext) != extensions.end()) {
          out.push_back(path);
        }
        break;
      }
      case Kind::skipped:
        break;
    }
  }
}
