/*
 * Decides which entries of one directory matter to the console and hands them to a callback. The
 * listing loop reads an entry, has it classed as folder, file or other, puts a file's name through
 * the extension test, and lets the callback's return value decide whether reading goes on. No
 * state is kept between calls.
 */
#include "lookout/core/media_folder.h"

#include "lookout/core/console_utility.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

namespace {

enum class Kind { other, folder, file };

// The directory entry's own type when the file system gives it, else lstat's; a link counts
// as what it points to only when that is a regular file.
Kind kind_of(const std::string& path, unsigned char type) {
  if (type == DT_DIR) return Kind::folder;
  if (type == DT_REG) return Kind::file;
  struct stat st {};
  // A type byte that settles nothing, such as DT_UNKNOWN, leads to lstat, which does not follow
  // links, so a link to a folder cannot pass as a folder here.
  if (type != DT_LNK) {
    if (::lstat(path.c_str(), &st) != 0) return Kind::other;
    if (!S_ISLNK(st.st_mode)) return S_ISDIR(st.st_mode) ? Kind::folder : S_ISREG(st.st_mode) ? Kind::file : Kind::other;
  }
  if (::stat(path.c_str(), &st) != 0) return Kind::other;
  return S_ISREG(st.st_mode) ? Kind::file : Kind::other;
}

}  // namespace

std::string media_extension(std::string_view name) {
  const std::string_view::size_type dot = name.rfind('.');
  // "Clip.Part1.MKV" gives ".mkv", and "clip." gives ".", which is not empty.
  return dot == std::string_view::npos ? std::string() : to_lower(name.substr(dot));
}

bool is_media_name(std::string_view name, const std::vector<std::string>& extensions) {
  const std::string extension = media_extension(name);
  return !extension.empty() && std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

bool list_media_folder(const std::string& dir, const std::vector<std::string>& extensions,
                       const std::function<bool(Media_Entry kind, const std::string& name)>& visit) {
  // The directory is closed on each way out, also when `visit` throws; unique_ptr skips the
  // deleter for a null pointer.
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.c_str()), ::closedir);
  if (!listing) return true;
  while (const dirent* e = ::readdir(listing.get())) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const Kind kind = kind_of(dir + name, e->d_type);
    bool go_on = true;
    if (kind == Kind::folder) {
      go_on = visit(Media_Entry::folder, name);
    } else if (kind == Kind::file && is_media_name(name, extensions)) {
      go_on = visit(Media_Entry::media_file, name);
    }
    if (!go_on) return false;
  }
  return true;
}
