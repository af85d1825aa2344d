// Remote_Server_Event: how a Remote_Server tells its listeners that its command ended, as
// RSE::complete (101) with the response, or RSE::io_error (102) with an error code.
#pragma once

#include "common/nlib/event.h"

#include <cstdint>

class Protocol_Command;
class Remote_Server;

class Remote_Server_Event : public NLib::Event {
 public:
  Remote_Server_Event(NLib::GID id, std::uint32_t error_code, Protocol_Command* response,
                      Remote_Server& server)
      : NLib::Event(id), error_code_(error_code), response_(response), server_(server) {}

  // 0, Remote_Server::DECODE_ERROR, or a system error number (0 too when the hub closed).
  std::uint32_t error_code() const { return error_code_; }
  // The decoded response of a complete event; owned by the server and gone after the dispatch.
  Protocol_Command* respond() const { return response_; }
  Remote_Server& server() const { return server_; }

 private:
  std::uint32_t error_code_;
  Protocol_Command* response_;
  Remote_Server& server_;
};
