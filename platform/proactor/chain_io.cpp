/*
 * Describes a message-block chain as iovec entries for one system call, and afterwards moves the
 * chain's pointers by the bytes that call transferred. Both steps must start from the same block,
 * because the byte count alone tells where each block's share ends.
 */
#include "platform/proactor/chain_io.h"

#include <algorithm>

namespace proactor {

int gather_chain(ACE_Message_Block* block, std::size_t limit, iovec* iov, int max_iov) {
  int n = 0;
  for (; block && limit > 0 && n < max_iov; block = block->cont()) {
    std::size_t len = std::min(block->length(), limit);
    if (len == 0) continue;
    iov[n].iov_base = block->rd_ptr();
    iov[n].iov_len = len;
    limit -= len;
    ++n;
  }
  return n;
}

int scatter_chain(ACE_Message_Block* block, std::size_t limit, iovec* iov, int max_iov) {
  int n = 0;
  for (; block && limit > 0 && n < max_iov; block = block->cont()) {
    std::size_t len = std::min(block->space(), limit);
    if (len == 0) continue;
    iov[n].iov_base = block->wr_ptr();
    iov[n].iov_len = len;
    limit -= len;
    ++n;
  }
  return n;
}

ACE_Message_Block* consume_chain(ACE_Message_Block* block, std::size_t bytes) {
  for (; block; block = block->cont()) {
    std::size_t take = std::min(block->length(), bytes);
    block->rd_ptr(take);
    bytes -= take;
    // With blocks of 10 and 20 bytes and 15 sent, the first is emptied and the second returned
    // with 15 left; zero bytes sent gives the first non-empty block.
    if (block->length() > 0) return block;
  }
  return nullptr;
}

void fill_chain(ACE_Message_Block* block, std::size_t bytes) {
  for (; block && bytes > 0; block = block->cont()) {
    std::size_t take = std::min(block->space(), bytes);
    block->wr_ptr(take);
    bytes -= take;
  }
}

}  // namespace proactor
