// P2P_Command_Factory: turns received bytes into command objects and hands out pooled response
// objects. One per process, made on first use, used only on the event-loop thread.
//
// Every received command is decoded into the one prototype of its type, so a decoded command
// stays valid only until the next command of that type is decoded. Responses come from six
// pools that never shrink; a reused response keeps the fields of its last use.
#pragma once

#include "conveyor/p2p/protocol/p2p_peer_commands.h"
#include "conveyor/p2p/protocol/p2p_response_commands.h"
#include "platform/logging/log.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class P2P_Command_Factory {
 public:
  // Pools in the order the log line names them.
  enum Pool { handshake_resp, interested_resp, cancel_resp, request_resp, request_ex_resp, unknown_resp, pool_count };

  static P2P_Command_Factory& instance();

  P2P_Command_Factory();
  ~P2P_Command_Factory();
  P2P_Command_Factory(const P2P_Command_Factory&) = delete;
  P2P_Command_Factory& operator=(const P2P_Command_Factory&) = delete;

  // The block holds exactly one received command. The prototype it was decoded into, or null
  // when it could not be decoded.
  P2P_Command* decode(ACE_Message_Block& block);
  // A response of type 101, 103, 107, 109 or 112 (107: version below 54 gives the short form),
  // or null (unknown type; ENOMEM when it could not be made).
  P2P_Command* new_command(std::uint8_t type, std::uint32_t version = p2p::default_version);
  // Gives a response back; the caller must not use it afterwards.
  void release_command(P2P_Command* command);

  // Objects a pool has ever made.
  std::size_t created(Pool pool) const { return pools_[pool].all.size(); }

 private:
  KX_CLASS_LOGGER("P2P_Command_Factory")

  struct Command_Pool {
    std::function<std::unique_ptr<P2P_Command>()> make;
    std::vector<std::unique_ptr<P2P_Command>> all;  // owned, for the factory's life
    std::deque<P2P_Command*> free;                  // oldest first
  };

  // -1 for a type without a pool.
  static int pool_of(std::uint8_t type, std::uint32_t version);

  P2P_Handshake_Command handshake_;
  P2P_Interested_Command interested_;
  P2P_Not_Interested_Command not_interested_;
  P2P_Keep_Alive_Command keep_alive_;
  P2P_Request_Command request_;
  P2P_Cancel_Command cancel_;
  P2P_Unknown_Command unknown_;
  Command_Pool pools_[pool_count];
};
