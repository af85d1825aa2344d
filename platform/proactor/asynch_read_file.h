// Reads of a file at an offset, run on the proactor's reader pool and completing through the
// handler's handle_read_file on the loop thread.
#pragma once

#include "platform/proactor/asynch_result.h"
#include "platform/proactor/handler.h"
#include "platform/proactor/read_file_check.h"

#include <ace/Message_Block.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace proactor {

class Proactor;

class Asynch_Read_File {
 public:
  using Result = Read_File_Result;

  Asynch_Read_File() = default;
  // Cancels; waits for a read of this object that a reader thread is running.
  ~Asynch_Read_File();
  Asynch_Read_File(const Asynch_Read_File&) = delete;
  Asynch_Read_File& operator=(const Asynch_Read_File&) = delete;

  int open(Handler& handler, ACE_HANDLE file = ACE_INVALID_HANDLE, const void* completion_key = nullptr,
           Proactor* proactor = nullptr);
  // Reads up to bytes_to_read bytes at offset into the block's space. 0, or -1 with errno. A
  // check given runs on the reader thread after a read that did not fail, and may fail it.
  int read(ACE_Message_Block& message_block, std::size_t bytes_to_read, std::uint64_t offset = 0,
           const void* act = nullptr, std::shared_ptr<const Read_File_Check> check = nullptr);
  // The same into the free space of the chain that starts at message_block, in chain order.
  int readv(ACE_Message_Block& message_block, std::size_t bytes_to_read, std::uint64_t offset = 0,
            const void* act = nullptr, std::shared_ptr<const Read_File_Check> check = nullptr);
  // Reads not yet begun complete with ECANCELED; returns after a read of this object that a
  // reader thread runs has finished (it completes with its own result). The message blocks
  // must stay until the completions have been delivered or this object is gone.
  int cancel();
  Proactor* proactor() const { return proactor_; }

 private:
  int start(ACE_Message_Block& message_block, std::size_t bytes_to_read, std::uint64_t offset, const void* act,
            bool chain, std::shared_ptr<const Read_File_Check> check);

  Proactor* proactor_ = nullptr;
  std::shared_ptr<Handler_Link> link_;
  ACE_HANDLE file_ = ACE_INVALID_HANDLE;
  const void* completion_key_ = nullptr;
};

}  // namespace proactor
