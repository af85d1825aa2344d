/*
 * Keeps three tables in step: what each block holds, which block holds a given piece of a file,
 * and which blocks are free. add and remove change all three together, so a block is either free
 * or holds one piece.
 */
#include "conveyor/file_system/file_block_map.h"

namespace conveyor {

void File_Block_Map::reset(std::uint32_t block_count) {
  clear();
  entries_.assign(block_count, Entry{});
  for (std::uint32_t i = 0; i < block_count; ++i) free_.insert(free_.end(), i);
}

void File_Block_Map::clear() {
  entries_.clear();
  files_.clear();
  free_.clear();
}

std::uint32_t File_Block_Map::find(int file, std::uint64_t file_block) const {
  auto f = files_.find(file);
  if (f == files_.end()) return invalid_index;
  auto b = f->second.find(file_block);
  return b == f->second.end() ? invalid_index : b->second;
}

void File_Block_Map::add(std::uint32_t index, int file, std::uint64_t file_block) {
  if (mapped(index)) remove(index);
  entries_[index] = Entry{file, file_block};
  files_[file][file_block] = index;
  free_.erase(index);
}

void File_Block_Map::remove(std::uint32_t index) {
  Entry& e = entries_[index];
  if (e.file == -1) return;
  auto f = files_.find(e.file);
  if (f != files_.end()) {
    f->second.erase(e.file_block);
    // An emptied file goes too, so files_ holds only files with cached blocks.
    if (f->second.empty()) files_.erase(f);
  }
  e = Entry{};
  free_.insert(index);
}

}  // namespace conveyor
