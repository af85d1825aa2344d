// Helpers of the operations that move a message-block chain in one system call.
#pragma once

#include <ace/Message_Block.h>

#include <sys/uio.h>

#include <cstddef>

namespace proactor {

// Entries of one socket send or receive: a longer chain goes in several calls.
inline constexpr int socket_max_iov = 64;

// Fills iov with the unsent bytes of the chain from block on, at most limit bytes and
// max_iov entries; returns the number of entries.
int gather_chain(ACE_Message_Block* block, std::size_t limit, iovec* iov, int max_iov);
// Fills iov with the free space of the chain from block on, at most limit bytes.
int scatter_chain(ACE_Message_Block* block, std::size_t limit, iovec* iov, int max_iov);
// Moves rd_ptr forward over bytes sent; returns the first block with bytes left (or none).
ACE_Message_Block* consume_chain(ACE_Message_Block* block, std::size_t bytes);
// Moves wr_ptr forward over bytes received.
void fill_chain(ACE_Message_Block* block, std::size_t bytes);

}  // namespace proactor
