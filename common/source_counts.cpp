/*
 * Reads and lowers the counts through find, so that asking about an unknown address adds no entry.
 */
#include "common/source_counts.h"

std::size_t Source_Counts::held_by(std::uint32_t source) const {
  const auto at = counts_.find(source);
  return at == counts_.end() ? 0 : at->second;
}

void Source_Counts::remove(std::uint32_t source) {
  const auto at = counts_.find(source);
  if (at == counts_.end()) return;
  if (--at->second == 0) counts_.erase(at);
}
