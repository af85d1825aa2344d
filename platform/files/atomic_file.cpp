#include "platform/files/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

namespace {

std::string folder_of(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The folders that took deferred writes since the last sync.
struct Deferred_Folders {
  std::mutex lock;
  std::set<std::string> folders;
};

Deferred_Folders& deferred_folders() {
  static Deferred_Folders* d = new Deferred_Folders;  // never destroyed: writers may run at exit
  return *d;
}

// The rename itself lives in the folder: synced, it survives a power loss too. A folder that
// cannot be synced leaves the file written all the same.
void sync_folder_of(const std::string& path) {
  const int fd = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Renames the temporary `temp` over `path`; on failure the temporary goes and errno tells why.
Atomic_Write_Result rename_into_place(const std::string& temp, const std::string& path) {
  if (::rename(temp.c_str(), path.c_str()) == 0) return Atomic_Write_Result::ok;
  const int saved = errno;
  ::unlink(temp.c_str());
  errno = saved;
  return Atomic_Write_Result::cannot_create;
}

// A short hidden name in the target's folder keeps the temporary within the file-name limit
// whatever the target is; the writer's process id in it tells a later start which leftovers are
// nobody's.
std::string temporary_stem(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + temporary_prefix +
         std::to_string(::getpid()) + ".";
}

// The mode records are made with: readable by the other programs, whatever the umask.
constexpr mode_t kFileMode = 0644;

// Whether files created with kFileMode keep it under this process's umask (read once: nothing
// in the programs changes it), so that no chmod is needed.
bool umask_keeps_file_mode() {
  static const bool keeps = [] {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return false;
    char line[256];
    unsigned mask = 0777;
    while (std::fgets(line, sizeof line, status) != nullptr) {
      if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
    }
    std::fclose(status);
    return (mask & kFileMode) == 0;
  }();
  return keeps;
}

void give_file_mode(int fd) {
  if (!umask_keeps_file_mode()) ::fchmod(fd, kFileMode);
}

// Whether an unnamed file can be given a name by its descriptor (through /proc/self/fd).
bool can_name_unnamed_files() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}

// A deferred write of many small records makes its file unnamed in the target's folder
// (O_TMPFILE) and names it only once it is whole: a new target costs the folder one entry,
// where a named temporary costs a create, then a rename that removes one entry and adds
// another. An existing target is still replaced by a rename, of a temporary name given to the
// finished file. Not_available where the file system makes no unnamed files.
enum class Unnamed_Write { done, not_available };

Unnamed_Write write_unnamed(const std::string& path, const std::function<bool(int fd)>& fill,
                            Atomic_Write_Result& result) {
  if (!can_name_unnamed_files()) return Unnamed_Write::not_available;
  const std::string folder = folder_of(path);
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kFileMode);
  if (fd < 0) return Unnamed_Write::not_available;
  give_file_mode(fd);
  bool written = false;
  try {
    written = fill(fd);
  } catch (...) {
    ::close(fd);  // an unnamed file goes with its last descriptor
    throw;
  }
  if (!written) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    result = Atomic_Write_Result::write_failed;
    return Unnamed_Write::done;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  result = Atomic_Write_Result::ok;
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    if (errno != EEXIST) {
      result = Atomic_Write_Result::cannot_create;
    } else {
      // The old file is replaced as every write replaces it: under a temporary name first.
      static std::atomic<unsigned> serial{0};
      const std::string stem = temporary_stem(path);
      std::string temp;
      int linked = -1;
      for (int attempt = 0; attempt < 100 && linked != 0; ++attempt) {
        temp = stem + std::to_string(serial++);
        linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW);
        if (linked != 0 && errno != EEXIST) break;
      }
      result = linked == 0 ? rename_into_place(temp, path) : Atomic_Write_Result::cannot_create;
    }
  }
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return Unnamed_Write::done;
}

void note_deferred(const std::string& path) {
  Deferred_Folders& d = deferred_folders();
  std::lock_guard<std::mutex> guard(d.lock);
  d.folders.insert(folder_of(path));
}

// Makes the temporary file, lets `fill` write the bytes to it (false, errno set, when it could
// not) and renames it over `path`. A `fill` that throws leaves neither the temporary nor its
// descriptor behind.
Atomic_Write_Result write_through_temporary(const std::string& path, const std::function<bool(int fd)>& fill,
                                            Durability durability) {
  const bool synced = durability == Durability::synced;
  if (!synced) {
    Atomic_Write_Result result = Atomic_Write_Result::ok;
    if (write_unnamed(path, fill, result) == Unnamed_Write::done) {
      if (result == Atomic_Write_Result::ok) note_deferred(path);
      return result;
    }
  }
  std::string temp = temporary_template(path);
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return Atomic_Write_Result::cannot_create;
  ::fchmod(fd, kFileMode);
  bool written = false;
  try {
    written = fill(fd);
  } catch (...) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw;
  }
  // On the disk before the rename: after a power loss the new name must not name an empty file.
  if (written && synced && ::fsync(fd) != 0) written = false;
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
  const Atomic_Write_Result renamed = rename_into_place(temp, path);
  if (renamed != Atomic_Write_Result::ok) return renamed;
  if (synced) {
    sync_folder_of(path);
  } else {
    note_deferred(path);
  }
  return Atomic_Write_Result::ok;
}

}  // namespace

std::string temporary_template(const std::string& path) { return temporary_stem(path) + "XXXXXX"; }

Atomic_Write_Result write_file_atomically(const std::string& path, std::string_view bytes, Durability durability) {
  return write_through_temporary(path, [bytes](int fd) { return write_all(fd, bytes); }, durability);
}

Atomic_Write_Result write_file_atomically(const std::string& path, const std::function<bool(std::string& piece)>& next,
                                          Durability durability) {
  return write_through_temporary(
      path,
      [&next](int fd) {
        std::string piece;
        for (bool more = true; more;) {
          piece.clear();
          more = next(piece);
          if (!write_all(fd, piece)) return false;
        }
        return true;
      },
      durability);
}

bool sync_deferred_writes() {
  std::set<std::string> folders;
  Deferred_Folders& d = deferred_folders();
  {
    std::lock_guard<std::mutex> guard(d.lock);
    folders.swap(d.folders);
  }
  std::set<std::string> failed;
  for (const std::string& folder : folders) {
    // syncfs flushes the whole file system: the data and the renames of every deferred write.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;  // the folder is gone, and its files with it
    if (::syncfs(fd) != 0) failed.insert(folder);
    ::close(fd);
  }
  if (failed.empty()) return true;
  std::lock_guard<std::mutex> guard(d.lock);
  d.folders.merge(failed);
  return false;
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

int remove_stale_temporaries(const std::string& folder) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return 0;
  const std::string prefix = temporary_prefix;
  std::string base = folder.empty() ? "./" : folder;
  if (base.back() != '/') base += '/';
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    // ".kxtmp.<pid>.XXXXXX": a writer that still runs may be writing it right now.
    const std::string rest = name.substr(prefix.size());
    const std::string::size_type dot = rest.find('.');
    if (dot != std::string::npos && dot > 0 && rest.find_first_not_of("0123456789") == dot) {
      const long pid = std::strtol(rest.substr(0, dot).c_str(), nullptr, 10);
      if (pid > 0 && pid != ::getpid() && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) continue;
    }
    if (::unlink((base + name).c_str()) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}
