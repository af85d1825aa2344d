// Held_Files: what the file-list updater knows of the catalogue while it scans. For each held
// file its path, size and mid, taken at one moment under the catalogue's lock, in path order,
// sharing nothing with the catalogue: a few dozen bytes and a path per file, where a copy of
// the catalogue would hold every record's texts, statistics and indexes and take the lock for
// as long as copying them lasts.
//
// Where a whole record is needed (to republish an unchanged file, to remove one, to carry its
// adverts over) it is fetched from the catalogue, one record and as it is at that moment. The
// catalogue may have dropped it since the view was taken: the fetch then gives nothing.
//
// Threads: the view is the updater's own; fetching takes the catalogue's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

class SeedFileInfo;
class SeedFileList;

class Held_Files {
 public:
  struct File {
    std::string path;
    std::uint64_t size = 0;
    std::int32_t mid = 0;
  };

  // A view of no catalogue: holds nothing, fetches nothing.
  Held_Files() = default;
  explicit Held_Files(const SeedFileList& catalogue);

  // Null when the view does not hold the path.
  const File* find(const std::string& path) const;
  // True when the path is held with a mid other than -2 (not to be loaded).
  bool holds_loaded(const std::string& path) const;
  // The files whose path begins with `prefix` (a plain byte prefix), in path order.
  std::span<const File> starting_with(const std::string& prefix) const;
  int count_loaded() const { return loaded_; }
  std::size_t size() const { return files_.size(); }

  // A copy of the catalogue's record of exactly this path, as it is now; none when the view
  // does not hold the path (without taking the catalogue's lock) or the catalogue no longer does.
  std::optional<SeedFileInfo> fetch(const std::string& path) const;

 private:
  const SeedFileList* catalogue_ = nullptr;
  std::vector<File> files_;  // path order
  int loaded_ = 0;
};
