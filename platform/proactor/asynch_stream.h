// Reads and writes on a connected stream socket, completing through the handler's
// handle_read_stream and handle_write_stream.
#pragma once

#include "platform/proactor/asynch_result.h"
#include "platform/proactor/binding.h"
#include "platform/proactor/handler.h"
#include "platform/proactor/stream_ops.h"

#include <ace/Message_Block.h>

#include <cstddef>

namespace proactor {

class Proactor;

class Asynch_Read_Stream {
 public:
  using Result = Read_Stream_Result;

  // handle invalid: the handler's handle. proactor none: the handler's, else the process-wide one.
  int open(Handler& handler, ACE_HANDLE handle = ACE_INVALID_HANDLE, const void* completion_key = nullptr,
           Proactor* proactor = nullptr);
  // Reads at most bytes_to_read bytes (cut to the block's space) into message_block at its
  // wr_ptr, in one receive: never more, never ahead. Reads queue in order. 0, or -1 with errno
  // (EINVAL when there is nothing to read into).
  int read(ACE_Message_Block& message_block, std::size_t bytes_to_read, const void* act = nullptr);
  int cancel() { return binding_.cancel(); }
  Proactor* proactor() const { return binding_.proactor(); }

 private:
  Read_Op op_;  // kept for the reads; declared first, so that the binding closing finds it there
  Binding binding_{&op_};
};

class Asynch_Write_Stream {
 public:
  using Result = Write_Stream_Result;

  int open(Handler& handler, ACE_HANDLE handle = ACE_INVALID_HANDLE, const void* completion_key = nullptr,
           Proactor* proactor = nullptr);
  // Sends bytes_to_write bytes (cut to the chain's total length) from the chain that starts at
  // message_block, gathered; completes when all are sent or the connection fails. Writes queue
  // in order and never interleave. 0, or -1 with errno (EINVAL when there is nothing to send).
  int write(ACE_Message_Block& message_block, std::size_t bytes_to_write, const void* act = nullptr);
  int cancel() { return binding_.cancel(); }
  Proactor* proactor() const { return binding_.proactor(); }

 private:
  Write_Op op_;  // kept for the writes; declared first, so that the binding closing finds it there
  Binding binding_{&op_, true};
};

}  // namespace proactor
