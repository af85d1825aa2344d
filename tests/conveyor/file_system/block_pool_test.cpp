// The block cache's memory: sending a block copies it from this memory into the socket, and
// over a gigabyte of 4 KiB pages that copy costs several times what it does in huge pages.
#include "conveyor/file_system/block_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The kernel's transparent huge page mode: "always", "madvise" or "never".
std::string huge_page_mode() {
  std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string line;
  std::getline(in, line);
  const auto open = line.find('['), close = line.find(']');
  return open == std::string::npos || close == std::string::npos ? "never" : line.substr(open + 1, close - open - 1);
}

// The value of a field ("VmFlags") of the mapping that holds address, or "" when
// no such mapping or field.
std::string mapping_field(const void* address, const std::string& field) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    std::uintptr_t from = 0, to = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> from >> dash >> to && dash == '-') {
      inside = from <= at && at < to;
    } else if (inside && line.rfind(field + ":", 0) == 0) {
      return line.substr(field.size() + 1);
    }
  }
  return "";
}

}  // namespace

TEST(Block_Pool, BlocksAreAlignedAndAskedForInHugePages) {
  auto pool = conveyor::Block_Pool::create(64, 131072);  // 8 MiB
  ASSERT_NE(pool, nullptr);
  char* first = pool->block(0).base();
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % (2 * 1024 * 1024), 0u);
  for (std::uint32_t i = 1; i < pool->block_count(); ++i) ASSERT_EQ(pool->block(i).base(), first + i * 131072);
  const std::string mode = huge_page_mode();
  if (mode == "never") GTEST_SKIP() << "transparent huge pages are off";
  // The memory is asked for in huge pages; whether the kernel finds free huge pages at this
  // moment is the machine's, not the pool's (it falls back to small pages).
  const std::string flags = mapping_field(first, "VmFlags") + " ";
  EXPECT_NE(flags.find(" hg "), std::string::npos) << "mode " << mode << ", VmFlags:" << flags;
}

TEST(Block_Pool, RefusesAGeometryItCannotServe) {
  EXPECT_EQ(conveyor::Block_Pool::create(0, 131072), nullptr);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(conveyor::Block_Pool::create(4, 1000), nullptr);
  EXPECT_EQ(errno, EINVAL);
}
