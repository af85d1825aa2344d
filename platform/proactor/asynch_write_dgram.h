// Datagram sends on a UDP socket, completing through the handler's handle_write_dgram.
#pragma once

#include "platform/proactor/asynch_result.h"
#include "platform/proactor/binding.h"
#include "platform/proactor/handler.h"

#include <ace/INET_Addr.h>
#include <ace/Message_Block.h>

#include <sys/types.h>

#include <cstddef>

namespace proactor {

class Proactor;

class Asynch_Write_Dgram {
 public:
  using Result = Write_Dgram_Result;

  int open(Handler& handler, ACE_HANDLE handle = ACE_INVALID_HANDLE, const void* completion_key = nullptr,
           Proactor* proactor = nullptr);
  // Sends the chain that starts at message_block as one datagram to remote_addr. 0 when started
  // (number_of_bytes_sent tells what went out at once, 0 when the send waits for the socket),
  // -1 with errno when it could not be started. The completion follows in every started case.
  ssize_t send(ACE_Message_Block* message_block, std::size_t& number_of_bytes_sent, int flags,
               const ACE_INET_Addr& remote_addr, const void* act = nullptr);
  int cancel() { return binding_.cancel(); }
  Proactor* proactor() const { return binding_.proactor(); }

 private:
  Binding binding_;
};

}  // namespace proactor
