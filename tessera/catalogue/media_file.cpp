/*
 * Keeps its own position and reads at explicit offsets, so a failed seek or read leaves that
 * position unchanged.
 */
#include "tessera/catalogue/media_file.h"

#include <cstdio>
#include <limits>

bool Media_File::seek(std::int64_t offset, int origin) {
  std::int64_t base = 0;
  if (origin == SEEK_CUR) {
    base = static_cast<std::int64_t>(pos_);
  } else if (origin == SEEK_END) {
    base = static_cast<std::int64_t>(file_->size());
  } else if (origin != SEEK_SET) {
    return false;
  }
  // Tested before adding, since signed overflow is undefined: with base at the maximum minus 10,
  // an offset of 11 is refused and 10 passes.
  if (offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset) return false;
  std::int64_t target = base + offset;
  if (target < 0) return false;
  pos_ = static_cast<std::uint64_t>(target);
  return true;
}

bool Media_File::read(void* out, std::size_t n) {
  if (!file_->is_open()) return false;
  std::int64_t got = file_->read_at(pos_, out, n);
  if (got != static_cast<std::int64_t>(n)) return false;
  pos_ += n;
  return true;
}
