// The cache's memory: block count blocks of block size bytes in one anonymous mapping, in huge
// pages where the kernel gives them, reserved once. Each block has its own message block over its bytes; views handed
// to sessions share its data block, so the data block's reference count tells exactly whether
// a view is still out.
#pragma once

#include <ace/Message_Block.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace conveyor {

class Block_Pool {
 public:
  // Use create: a pool is either whole or not made.
  Block_Pool(const Block_Pool&) = delete;
  Block_Pool& operator=(const Block_Pool&) = delete;
  // The memory is unmapped even while views are out: close the sessions first.
  ~Block_Pool();

  // nullptr with errno (ENOMEM, or EINVAL when block size is not a multiple of the page size
  // or a count is 0).
  static std::unique_ptr<Block_Pool> create(std::uint32_t block_count, std::uint32_t block_size);

  std::uint32_t block_count() const { return block_count_; }
  std::uint32_t block_size() const { return block_size_; }

  // The block's own message block: base() is the block's first byte.
  ACE_Message_Block& block(std::uint32_t index) { return *blocks_[index]; }
  // Views of the block that sessions still hold.
  bool has_views(std::uint32_t index) const { return blocks_[index]->data_block()->reference_count() > 1; }
  // A view of bytes bytes from offset; the caller owns it (release()).
  ACE_Message_Block* view(std::uint32_t index, std::size_t offset, std::size_t bytes);

  // How many bytes of the block the last read filled.
  std::uint32_t filled(std::uint32_t index) const { return filled_[index]; }
  void filled(std::uint32_t index, std::uint32_t bytes) { filled_[index] = bytes; }

 private:
  Block_Pool(void* memory, std::size_t length, std::uint32_t block_count, std::uint32_t block_size)
      : memory_(memory), length_(length), block_count_(block_count), block_size_(block_size) {}

  void* memory_;
  std::size_t length_;
  std::uint32_t block_count_;
  std::uint32_t block_size_;
  std::vector<std::unique_ptr<ACE_Message_Block, void (*)(ACE_Message_Block*)>> blocks_;
  std::vector<std::uint32_t> filled_;
};

}  // namespace conveyor
