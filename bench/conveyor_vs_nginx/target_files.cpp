/*
 * Turns a manifest into a set of read-only mapped files, all or nothing: the first bad line or
 * file stops the load with a null result. Entries mapped before that are unmapped by the
 * destructor when the partly filled set goes out of scope.
 */
#include "target_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

bool from_hex(const std::string& hex, std::string& out) {
  if (hex.size() % 2 != 0) return false;
  out.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = hex.substr(i, 2);
    const long v = std::strtol(pair.c_str(), &end, 16);
    // A stop before the second character means a digit was not hex: "4g" ends after one, "4f"
    // gives the byte 0x4f.
    if (end != pair.c_str() + 2) return false;
    out.push_back(static_cast<char>(v));
  }
  return true;
}

}  // namespace

std::unique_ptr<Target_Files> Target_Files::load(const std::string& manifest, std::string& error) {
  std::ifstream in(manifest);
  if (!in) {
    error = "cannot read " + manifest;
    return nullptr;
  }
  std::unique_ptr<Target_Files> set(new Target_Files);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string hex;
    Target_File f;
    if (!(fields >> hex >> f.size >> f.path >> f.url) || !from_hex(hex, f.gcid) || f.size == 0) {
      error = "bad manifest line: " + line;
      return nullptr;
    }
    const int fd = ::open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // The sizes must agree before mapping, as touching mapped pages beyond the file's end raises
    // SIGBUS.
    if (fd < 0 || ::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) != f.size) {
      if (fd >= 0) ::close(fd);
      error = "cannot map " + f.path + " of " + std::to_string(f.size) + " bytes";
      return nullptr;
    }
    // The mapping outlives the descriptor, which can therefore be closed at once.
    void* map = ::mmap(nullptr, f.size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) {
      error = "cannot map " + f.path;
      return nullptr;
    }
    f.bytes = static_cast<const std::uint8_t*>(map);
    set->files_.push_back(std::move(f));
  }
  if (set->files_.empty()) {
    error = "no files in " + manifest;
    return nullptr;
  }
  return set;
}

// Entries join files_ only after mmap succeeded, so each one here holds a valid mapping.
Target_Files::~Target_Files() {
  for (const Target_File& f : files_) ::munmap(const_cast<std::uint8_t*>(f.bytes), f.size);
}
