// Which piece of which file each cache block holds, the blocks of each file, and the free
// blocks in order of their number.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace conveyor {

class File_Block_Map {
 public:
  static constexpr std::uint32_t invalid_index = 0xFFFFFFFFu;

  struct Entry {
    int file = -1;                  // -1: the block is free
    std::uint64_t file_block = 0;   // position / block size
  };

  // Every block free.
  void reset(std::uint32_t block_count);
  void clear();

  // The block holding (file, file block), or invalid_index.
  std::uint32_t find(int file, std::uint64_t file_block) const;
  const Entry& entry(std::uint32_t index) const { return entries_[index]; }
  bool mapped(std::uint32_t index) const { return entries_[index].file != -1; }

  // Records the block as holding (file, file block); it leaves the free set.
  void add(std::uint32_t index, int file, std::uint64_t file_block);
  // Forgets what the block holds; it becomes free.
  void remove(std::uint32_t index);

  // The lowest free block, or invalid_index.
  std::uint32_t lowest_free() const { return free_.empty() ? invalid_index : *free_.begin(); }
  std::size_t free_count() const { return free_.size(); }
  std::uint32_t block_count() const { return static_cast<std::uint32_t>(entries_.size()); }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<int, std::unordered_map<std::uint64_t, std::uint32_t>> files_;
  std::set<std::uint32_t> free_;
};

}  // namespace conveyor
