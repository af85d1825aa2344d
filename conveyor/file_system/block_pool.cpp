#include "conveyor/file_system/block_pool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace conveyor {

namespace {

void release_block(ACE_Message_Block* block) { block->release(); }

}  // namespace

std::unique_ptr<Block_Pool> Block_Pool::create(std::uint32_t block_count, std::uint32_t block_size) {
  const long page = ::sysconf(_SC_PAGESIZE);
  if (block_count == 0 || block_size == 0 || page <= 0 || block_size % static_cast<std::uint32_t>(page) != 0) {
    errno = EINVAL;
    return nullptr;
  }
  const std::size_t length = static_cast<std::size_t>(block_count) * block_size;
  // Populated at once: the whole cache is taken at open, and no read pays for a first touch.
  void* memory = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (memory == MAP_FAILED) {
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
