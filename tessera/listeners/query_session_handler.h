// QuerySessionHandler: one connection of the advert query listener. Reads one request head
// (at most 4095 bytes), answers it once through Advert_Query_Handler, then closes for writing
// and waits for the peer to close, so that the answer is never cut short by a reset. A session
// that has not finished within the listener's idle time-out is closed. Runs on the event-loop
// thread and deletes itself when it ends.
#pragma once

#include "platform/logging/log.h"
#include "platform/proactor/asynch_stream.h"
#include "platform/proactor/handler.h"
#include "tessera/listeners/query_request.h"

#include <ace/Message_Block.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

class Query_Acceptor;

class QuerySessionHandler : public proactor::Service_Handler {
 public:
  static constexpr std::size_t request_block_size = 4096;  // one byte of it stays unused
  static constexpr std::size_t answer_block_size = 8192;

  explicit QuerySessionHandler(Query_Acceptor& listener);

  void open(ACE_HANDLE new_handle, ACE_Message_Block& message_block) override;
  void handle_read_stream(const proactor::Read_Stream_Result& result) override;
  void handle_write_stream(const proactor::Write_Stream_Result& result) override;
  void handle_time_out(const ACE_Time_Value& current_time, const void* act) override;

  // Ends the session: outstanding I/O and the timer cancelled, socket closed, session deleted.
  void close();

 private:
  KX_CLASS_LOGGER("QuerySessionHandler")

  ~QuerySessionHandler() override;  // through close() only

  proactor::Proactor& loop();
  // Reads into the free space of the request block, less the byte kept for a NUL.
  int read_more();
  void parse_request();
  void handle_query_request(const Query_Request& request);
  // After the answer: no more writes, and anything the peer still sends is read and dropped
  // until it closes (closing with unread bytes would reset the connection and lose the answer).
  void drain_until_peer_closes();
  void arm_timer();

  Query_Acceptor& listener_;
  std::optional<std::uint32_t> peer_address_;  // network byte order; none when unreadable
  std::unique_ptr<proactor::Asynch_Read_Stream> reader_;
  std::unique_ptr<proactor::Asynch_Write_Stream> writer_;
  std::unique_ptr<ACE_Message_Block> request_;
  std::unique_ptr<ACE_Message_Block> answer_;
  std::size_t answer_length_ = 0;
  long timer_id_ = -1;
  bool answered_ = false;
};
