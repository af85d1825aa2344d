// Receivers of completions: Handler gets the results of the operations it started and its
// timers; Service_Handler is the handler of one connection, opened by an acceptor or connector.
#pragma once

#include "platform/proactor/asynch_result.h"

#include <ace/INET_Addr.h>
#include <ace/Message_Block.h>
#include <ace/Time_Value.h>

#include <memory>

namespace proactor {

class Proactor;
class Handler;

// What operations and timers hold of their handler. The handler clears it when destroyed, so
// nothing is ever delivered to a handler that is gone.
struct Handler_Link {
  Handler* handler;
};

class Handler {
 public:
  explicit Handler(Proactor* proactor = nullptr);
  virtual ~Handler();
  Handler(const Handler&) = delete;
  Handler& operator=(const Handler&) = delete;

  virtual void handle_read_stream(const Read_Stream_Result& result) {}
  virtual void handle_write_stream(const Write_Stream_Result& result) {}
  virtual void handle_write_dgram(const Write_Dgram_Result& result) {}
  virtual void handle_read_file(const Read_File_Result& result) {}
  virtual void handle_accept(const Accept_Result& result) {}
  virtual void handle_connect(const Connect_Result& result) {}
  // current_time is the wall-clock time of the expiry; act is the one given when scheduling.
  virtual void handle_time_out(const ACE_Time_Value& current_time, const void* act) {}

  // The proactor this handler's operations run on; none means the process-wide one.
  Proactor* proactor() const { return proactor_; }
  void proactor(Proactor* p) { proactor_ = p; }
  ACE_HANDLE handle() const { return handle_; }
  void handle(ACE_HANDLE h) { handle_ = h; }

  const std::shared_ptr<Handler_Link>& link() const { return link_; }

 private:
  Proactor* proactor_;
  ACE_HANDLE handle_ = ACE_INVALID_HANDLE;
  std::shared_ptr<Handler_Link> link_;
};

class Service_Handler : public Handler {
 public:
  using Handler::Handler;
  // A new connection: the handler owns new_handle from here on. message_block is empty.
  virtual void open(ACE_HANDLE new_handle, ACE_Message_Block& message_block) {}
  // Called before open when the acceptor or connector passes addresses.
  virtual void addresses(const ACE_INET_Addr& remote_address, const ACE_INET_Addr& local_address) {}
  virtual void act(const void* act) {}
};

// The local address of a socket; the any address when it cannot be read.
ACE_INET_Addr local_address_of(ACE_HANDLE socket);

// Hands a new connection to handler, as acceptors and connectors do: proactor and handle set,
// addresses passed when asked, act, then open with an empty message block.
void open_service_handler(Service_Handler& handler, Proactor* proactor, ACE_HANDLE socket, bool pass_addresses,
                          const ACE_INET_Addr& remote, const ACE_INET_Addr& local, const void* act,
                          ACE_Message_Block& empty_block);

}  // namespace proactor
