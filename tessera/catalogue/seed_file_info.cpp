#include "tessera/catalogue/seed_file_info.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

SeedFileInfo::SeedFileInfo() = default;

void SeedFileInfo::block_geometry(std::uint64_t filesize, std::uint64_t& block_size_out,
                                  std::uint32_t& block_count_out) {
  std::uint64_t size = kFirstBlockSize;
  std::uint64_t count = (filesize + size - 1) / size;
  while (count > kMaxBlocks) {
    size *= 2;
    count = (filesize + size - 1) / size;
  }
  block_size_out = size;
  block_count_out = static_cast<std::uint32_t>(count);
}

std::uint64_t SeedFileInfo::upload_window_length(std::uint64_t size) {
  std::uint64_t length = size / 16 + 1;
  const std::uint64_t units = size / kWindowUnit;
  if (length < kWindowUnit && units > 0) length = size / units + 1;
  return length;
}

bool SeedFileInfo::operator==(const SeedFileInfo& other) const {
  return filesize == other.filesize && cid == other.cid && gcid == other.gcid &&
         path == other.path && mid == other.mid;
}

std::int32_t SeedFileInfo::bandwidth_score(std::int64_t now) const {
  const std::int32_t s = filesize <= 104857600 ? 1 : filesize <= 1073741824 ? 2 : 3;
  const std::int32_t p = std::max<std::int32_t>(static_cast<std::int32_t>(priority_level) + 1, 1);
  std::int32_t t = 1;
  if (service_start_time != 0) {
    const std::int64_t age = now - static_cast<std::int64_t>(service_start_time);
    t = age < 86400 ? 3 : age < 172800 ? 2 : 1;
  }
  const std::int32_t score = s * p * t;
  KX_LOG_DEBUG(class_logger(), "seedfile '" << path << "' bandwith priority score is " << score << " ("
                                            << s << " * " << p << " * " << t << ").");
  return score;
}

void SeedFileInfo::reset_block_counters() {
  for (std::uint32_t i = 0; i < block_count && i < kMaxBlocks; ++i) block_counters[i] = Block_Counter{};
  block_counter_total = 0;
}

std::string SeedFileInfo::block_counters_text() const {
  if (block_count == 0) return "[]";
  const std::uint32_t step = block_count / std::min(block_count, 8u);
  std::string text = "[" + std::to_string(static_cast<std::int32_t>(block_counter_total / block_count)) + " - ";
  for (std::uint32_t i = 0; i < block_count && i < kMaxBlocks; i += step) {
    text += std::to_string(static_cast<std::int32_t>(block_counters[i].second)) + "(" + std::to_string(i) + ") ";
  }
  return text + "]";
}

void SeedFileInfo::set_online_peers(std::int32_t count) {
  if (count < 0) return;
  online_peers = count;
  online_peers_time = static_cast<std::uint32_t>(std::time(nullptr));
}

void SeedFileInfo::close_file() {
  if (file_handle < 0) return;
  if (::close(file_handle) != 0) {
    KX_LOG_WARN(class_logger(), "close file '" << path << "' failed on opened fd " << file_handle
                                               << ", errno=" << errno);
  }
  file_handle = -1;
}
