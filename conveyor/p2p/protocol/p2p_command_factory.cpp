/*
 * Picks a command object by the type byte of a received block and lets that object decode the
 * rest, and lends out response objects from pools. A response is taken with new_command and comes
 * back through release_command; both find the pool with pool_of, so type and version must lead to
 * the same pool each time. The pools own their objects throughout, and callers hold plain
 * pointers.
 */
#include "conveyor/p2p/protocol/p2p_command_factory.h"

#include <cerrno>
#include <new>

P2P_Command_Factory& P2P_Command_Factory::instance() {
  // Lives until the process ends, so responses still queued in sessions at exit stay valid.
  static P2P_Command_Factory factory;
  return factory;
}

P2P_Command_Factory::P2P_Command_Factory() {
  // Inside the class the bare names are pool indexes, while the p2p:: names are wire types:
  // handshake_resp is 0 here, p2p::handshake_resp is 101.
  pools_[handshake_resp].make = [] { return std::make_unique<P2P_Handshake_Resp_Command>(); };
  pools_[interested_resp].make = [] { return std::make_unique<P2P_Interested_Resp_Command>(); };
  pools_[cancel_resp].make = [] { return std::make_unique<P2P_Cancel_Resp_Command>(); };
  pools_[request_resp].make = [] { return std::make_unique<P2P_Request_Resp_Command>(p2p::default_version); };
  pools_[request_ex_resp].make = [] { return std::make_unique<P2P_Request_Resp_Command>(p2p::ex_version); };
  pools_[unknown_resp].make = [] { return std::make_unique<P2P_Unknown_Resp_Command>(); };
}

P2P_Command_Factory::~P2P_Command_Factory() = default;

P2P_Command* P2P_Command_Factory::decode(ACE_Message_Block& block) {
  // A block under 5 bytes gives type 0 and so goes to the unknown command, whose decode then fails
  // on the header.
  const std::uint8_t type = P2P_Command::type_of(block);
  P2P_Command* command = nullptr;
  switch (type) {
    case p2p::handshake: command = &handshake_; break;
    case p2p::interested: command = &interested_; break;
    case p2p::not_interested: command = &not_interested_; break;
    case p2p::keep_alive: command = &keep_alive_; break;
    case p2p::request: command = &request_; break;
    case p2p::cancel: command = &cancel_; break;
    default:
      KX_LOG_WARN(class_logger(), "unknown commmand type " << unsigned(type));
      command = &unknown_;
      break;
  }
  // On failure the prototype is already reset and may hold some of the new fields, so the previous
  // command of that type is lost too.
  if (command->decode(block) == -1) {
    KX_LOG_WARN(class_logger(), "decode commmand failed. type=" << unsigned(type));
    return nullptr;
  }
  return command;
}

int P2P_Command_Factory::pool_of(std::uint8_t type, std::uint32_t version) {
  switch (type) {
    case p2p::handshake_resp: return handshake_resp;
    case p2p::interested_resp: return interested_resp;
    case p2p::cancel_resp: return cancel_resp;
    // Version 53 takes the short form's pool, 54 and above the other.
    case p2p::request_resp: return version < p2p::ex_version ? request_resp : request_ex_resp;
    case p2p::unknown_resp: return unknown_resp;
    default: return -1;
  }
}

P2P_Command* P2P_Command_Factory::new_command(std::uint8_t type, std::uint32_t version) {
  // The version only chooses the pool and is not stored in the command: a request_resp asked for
  // with version 60 is made with 54.
  const int index = pool_of(type, version);
  if (index < 0) {
    KX_LOG_WARN(class_logger(), "unknown command type " << unsigned(type));
    return nullptr;
  }
  Command_Pool& pool = pools_[index];
  P2P_Command* command = nullptr;
  if (!pool.free.empty()) {
    command = pool.free.front();
    pool.free.pop_front();
  } else {
    try {
      // The vector may move its unique_ptrs as it grows, but the commands stay where they are, so
      // pointers already lent out remain valid.
      pool.all.push_back(pool.make());
      command = pool.all.back().get();
    } catch (const std::bad_alloc&) {
      errno = ENOMEM;
      return nullptr;
    }
  }
  KX_LOG_DEBUG(class_logger(), "new command. handshake_resp_cmd_list.size="
                                   << pools_[handshake_resp].all.size() << " interested_resp_cmd_list.size="
                                   << pools_[interested_resp].all.size() << " cancel_resp_cmd_list.size="
                                   << pools_[cancel_resp].all.size() << " request_resp_cmd_list_.size="
                                   << pools_[request_resp].all.size() << " request_ex_resp_cmd_list.size="
                                   << pools_[request_ex_resp].all.size() << " unknown_resp_cmd_list.size="
                                   << pools_[unknown_resp].all.size());
  return command;
}

void P2P_Command_Factory::release_command(P2P_Command* command) {
  if (!command) return;
  // The pool is worked out from the command's present version, so a holder may change it only on
  // the same side of 54. Release once per new_command: a pointer queued twice would be lent to two
  // callers.
  const int index = pool_of(command->type(), command->version());
  if (index < 0) {
    KX_LOG_WARN(class_logger(), "unknown command type " << unsigned(command->type()));
    return;
  }
  pools_[index].free.push_back(command);
}
