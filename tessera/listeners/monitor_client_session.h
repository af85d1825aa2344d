// MonitorClientSession: one console connection of the monitor listener. It reads frames one after
// the other (u32 length, then the rest), has each decoded and answered by the request handler,
// and writes the answers in order.
//
// Lifetime: the session deletes itself when the connection ends (close); its acceptor deletes
// the ones still open when it goes. Outstanding operations are cancelled when the streams go,
// and the event loop delivers nothing to a destroyed handler.
#pragma once

#include "platform/logging/log.h"
#include "platform/proactor/asynch_stream.h"
#include "platform/proactor/handler.h"
#include "tessera/listeners/idle_timer.h"
#include "tessera/listeners/monitor_request_handler.h"

#include <ace/Message_Block.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

class Monitor_Acceptor;

class MonitorClientSession : public proactor::Service_Handler, public Monitor_Responder {
 public:
  // While more than this many answer bytes wait to be sent, no further frame is read: a peer
  // that sends requests without reading the answers cannot make the queue grow for ever.
  static constexpr std::size_t k_max_queued_bytes = 256 * 1024;

  // A connection that brings no frame for this long is closed: idle connections cannot pile up.
  static constexpr std::chrono::milliseconds default_idle_timeout{60000};

  // `owner` (may be none) is told when the session is destroyed.
  MonitorClientSession(Monitor_Request_Handler& handler, Monitor_Acceptor* owner,
                       std::chrono::milliseconds idle_timeout = default_idle_timeout);
  ~MonitorClientSession() override;

  void open(ACE_HANDLE new_handle, ACE_Message_Block& message_block) override;
  void handle_read_stream(const proactor::Read_Stream_Result& result) override;
  void handle_write_stream(const proactor::Write_Stream_Result& result) override;
  // The idle time-out.
  void handle_time_out(const ACE_Time_Value& current_time, const void* act) override;

  // Encodes the answer into a block of its exact size and writes it, or queues it behind the
  // answer being written. 0, or -1 when it cannot be encoded or the write cannot be started.
  int send_response(const C2SCommand& response) override;

  // The owner is gone first: the session must not call it back.
  void forget_owner() { owner_ = nullptr; }

 private:
  KX_CLASS_LOGGER("MonitorClientSession")

  struct Block_Release {
    void operator()(ACE_Message_Block* block) const { block->release(); }
  };
  using Block_Ptr = std::unique_ptr<ACE_Message_Block, Block_Release>;

  int start_read();
  // Decodes and answers the frame held; false when the session was closed (and is gone).
  bool handle_command();
  void reset_read();
  int start_write();
  // Reads on unless the answers waiting are above the bound; false when the session was
  // closed (and is gone).
  bool read_next();
  // Ends the connection and destroys the session: nothing may touch it afterwards.
  void close();

  // The accepted socket, closed when the session goes (after the streams on it).
  struct Socket {
    ACE_HANDLE fd = ACE_INVALID_HANDLE;
    ~Socket();
  };

  Monitor_Request_Handler& handler_;
  Monitor_Acceptor* owner_;
  Socket socket_;
  std::int32_t cmd_len_ = -1;  // frame size with the length field; -1 until that is read
  ACE_Message_Block read_mb_;  // the frame being read
  std::deque<Block_Ptr> write_queue_;  // the front block is being written
  std::size_t queued_bytes_ = 0;       // bytes in write_queue_ not yet sent
  bool read_paused_ = false;           // a frame was answered, but the next is not read yet
  Idle_Timer idle_;
  // Last, so that they go first: their operations are cancelled before the blocks are freed.
  proactor::Asynch_Read_Stream reader_;
  proactor::Asynch_Write_Stream writer_;
};
