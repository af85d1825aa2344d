// Loaded_Files: the files that one cycle of the file-list updater loaded, or found as
// candidates: per file its path, identifiers, size and state, one entry per path, in the order
// the paths were first loaded. That is what the loaded-index dump and the totals need; the
// records themselves go to the service thread, so a scan of many new files keeps no second
// copy of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

class SeedFileInfo;

class Loaded_Files {
 public:
  struct File {
    std::string path;
    std::array<std::uint8_t, 20> cid{};
    std::array<std::uint8_t, 20> gcid{};
    std::uint64_t size = 0;
    std::int32_t mid = 0;
  };

  Loaded_Files() = default;
  Loaded_Files(const Loaded_Files&) = delete;
  Loaded_Files& operator=(const Loaded_Files&) = delete;

  // Adds the record's file, or replaces the entry of its path (which keeps its place). False
  // when the entry holds the same size, identifiers and mid already.
  bool add(const SeedFileInfo& record);
  // Null when no entry has the path.
  const File* find(const std::string& path) const;
  std::size_t size() const { return files_.size(); }
  // The entries whose mid is not -2 (not to be loaded).
  int count_loaded() const;
  void clear();
  // "CID, size, path" per entry, in order, the CID in 40 hex digits; false when a write failed.
  bool dump(std::FILE* out) const;

 private:
  std::deque<File> files_;  // a deque: the index's keys view the paths, which must not move
  std::unordered_map<std::string_view, std::size_t> index_;
};
