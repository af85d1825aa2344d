#include "conveyor/file_system/block_pool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>

namespace conveyor {

namespace {

void release_block(ACE_Message_Block* block) { block->release(); }

constexpr std::size_t huge_page = 2 * 1024 * 1024;

// The cache's memory, populated at once (the whole cache is taken at open, and no read pays
// for a first touch), in huge pages where the kernel gives them: sending a block copies it from
// here into the socket, and over a gigabyte of 4 KiB pages, each a translation miss when cold,
// that copy took several times as long (a cold sweep served 0.4 GB/s, 1.5 GB/s in huge pages).
void* map_memory(std::size_t length) {
  // Aligned to a huge page, so that every huge page of the range is whole.
  const std::size_t reserved = length + huge_page;
  void* raw = ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + huge_page - 1) / huge_page * huge_page;
  if (aligned > start) ::munmap(raw, aligned - start);
  const std::uintptr_t end = start + reserved;
  if (end > aligned + length) ::munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
  void* memory = reinterpret_cast<void*>(aligned);
  ::madvise(memory, length, MADV_HUGEPAGE);
  if (::madvise(memory, length, MADV_POPULATE_WRITE) == 0) return memory;
  if (errno == EINVAL) {
    // A kernel before 5.14: touched page by page instead.
    const long page = ::sysconf(_SC_PAGESIZE);
    for (std::size_t at = 0; at < length; at += static_cast<std::size_t>(page)) static_cast<volatile char*>(memory)[at] = 0;
    return memory;
  }
  ::munmap(memory, length);
  return nullptr;
}

}  // namespace

std::unique_ptr<Block_Pool> Block_Pool::create(std::uint32_t block_count, std::uint32_t block_size) {
  const long page = ::sysconf(_SC_PAGESIZE);
  if (block_count == 0 || block_size == 0 || page <= 0 || block_size % static_cast<std::uint32_t>(page) != 0) {
    errno = EINVAL;
    return nullptr;
  }
  const std::size_t length = static_cast<std::size_t>(block_count) * block_size;
  void* memory = map_memory(length);
  if (memory == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  std::unique_ptr<Block_Pool> pool(new (std::nothrow) Block_Pool(memory, length, block_count, block_size));
  if (!pool) {
    ::munmap(memory, length);
    errno = ENOMEM;
    return nullptr;
  }
  try {
    pool->blocks_.reserve(block_count);
    pool->filled_.assign(block_count, 0);
    char* base = static_cast<char*>(memory);
    for (std::uint32_t i = 0; i < block_count; ++i) {
      // DONT_DELETE: the bytes belong to the mapping, not to the data block.
      auto* block = new ACE_Message_Block(base + static_cast<std::size_t>(i) * block_size, block_size);
      pool->blocks_.emplace_back(block, &release_block);
    }
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return nullptr;
  }
  return pool;
}

Block_Pool::~Block_Pool() {
  blocks_.clear();
  ::munmap(memory_, length_);
}

ACE_Message_Block* Block_Pool::view(std::uint32_t index, std::size_t offset, std::size_t bytes) {
  ACE_Message_Block* view = blocks_[index]->duplicate();
  if (view == nullptr) return nullptr;
  view->rd_ptr(view->base() + offset);
  view->wr_ptr(view->base() + offset + bytes);
  return view;
}

}  // namespace conveyor
