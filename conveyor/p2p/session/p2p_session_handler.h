// P2P_Session_Handler: serves one peer connection. It receives what the peer sends into one
// block and handles the whole commands in it one at a time (the 21-byte header announces the
// body's length), binds the session to one published file at the handshake, answers each
// command, and writes its responses strictly one at a time in the order they were made. Data requests are gathered whole from the block cache
// and sent as one data response, the cached views chained behind the encoded response.
//
// One timer guards the connection: a command must arrive whole, a response must be written
// whole and one block-cache read must be delivered within the timeout of the last arming. Every
// failure closes the session with a close reason and an error code (session_stat_record.h).
//
// Handlers are made once and reused for later connections: after close the handler waits
// until its outstanding reads and writes have completed, tells its owner so (on_drained), and
// may be opened again from then on.
// Everything runs on the event-loop thread; only the upload window is shared.
#pragma once

#include "conveyor/p2p/protocol/p2p_command_factory.h"
#include "conveyor/p2p/session/block_cache.h"
#include "conveyor/p2p/session/session_stat_record.h"
#include "conveyor/p2p/session/upload_window.h"
#include "platform/logging/log.h"
#include "platform/proactor/asynch_stream.h"
#include "platform/proactor/handler.h"

#include <ace/Message_Block.h>
#include <ace/Time_Value.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>

class P2P_Session_Handler : public proactor::Service_Handler, public File_Data_Handler {
 public:
  // Milliseconds of a clock that does not jump (the session's life time).
  using Clock = std::function<std::uint64_t()>;
  static std::uint64_t steady_milliseconds();

  // The limit that the setting's default -1 reads as: uploads are not limited.
  static constexpr std::uint32_t no_upload_limit = std::numeric_limits<std::uint32_t>::max();

  struct Config {
    ACE_Time_Value timeout{10};
    // Bytes per second for all sessions together; no_upload_limit (the default) leaves uploads
    // unlimited.
    std::uint32_t max_upload_speed = no_upload_limit;
    // A longer request is refused, so that one peer cannot pin the whole cache.
    std::uint64_t max_request_length = 16 * 1024 * 1024;
    Clock clock = &P2P_Session_Handler::steady_milliseconds;
  };

  // The receive block's size: a command whose body is longer than this less the header cannot
  // be received, and closes the session as undecodable.
  static constexpr std::size_t block_size = 4096;

  P2P_Session_Handler(Block_Cache& cache, Config config, Upload_Window& window = Upload_Window::instance(),
                      P2P_Command_Factory& factory = P2P_Command_Factory::instance());
  ~P2P_Session_Handler() override;

  void open(ACE_HANDLE new_handle, ACE_Message_Block& message_block) override;
  void handle_read_stream(const proactor::Read_Stream_Result& result) override;
  void handle_write_stream(const proactor::Write_Stream_Result& result) override;
  void handle_time_out(const ACE_Time_Value& current_time, const void* act) override;
  void handle_data_respond(const File_Data_Delivery& delivery) override;

  // Closes the connection; the first cause stays in the lifetime record. Nothing when closed.
  void close(std::uint32_t reason, std::uint32_t error_code);
  // Queues a response for writing, in order; -1 when its write could not be started.
  int send_command(P2P_Command* response);
  // Sets life_time to the milliseconds since the connection opened.
  const Session_Stat_Record& update_life_time();

  // Called each time the session has closed and its last outstanding read or write has
  // completed: from then on the handler may take the next connection.
  void on_drained(std::function<void()> drained) { drained_ = std::move(drained); }

  bool closed() const { return handle() == ACE_INVALID_HANDLE; }
  std::uint32_t outstanding() const { return outstanding_; }
  const Session_Stat_Record& lifetime_record() const { return lifetime_; }
  Session_Stat_Record& period_record() { return period_; }

 private:
  KX_CLASS_LOGGER("P2P_Session_Handler")

  enum Timer_Purpose : std::uint32_t { waiting_command = 0, writing = 1, waiting_data = 2 };
  struct Data_Range {
    std::uint64_t position;
    std::uint64_t length;
  };

  int start_read();
  // Counts into recv_bytes the first n bytes of the receive block that are not counted yet: the
  // session counts what it reads as commands, not what arrived behind a command that closed it.
  void count_received(std::size_t n);
  // Tells the owner when the session has closed and nothing is outstanding any more.
  void note_drained();
  void handle_command(P2P_Command& command);
  void handle_handshake_command(const P2P_Handshake_Command& command);
  void handle_interested_command(const P2P_Interested_Command& command);
  void handle_request_command(const P2P_Request_Command& command);
  void handle_cancel_command();
  void handle_unknown_command(const P2P_Command& command);
  void send_or_close(P2P_Command* response);
  int write_front();
  void send_next(P2P_Command& sent);
  // False when the session closed.
  bool data_response_sent(const P2P_Request_Resp_Command& sent);
  int process_request();
  void send_respond();
  bool check_max_speed();

  // Arming and disarming only move the deadline: they run several times per command, while the
  // loop's timer is scheduled at most once per time-out and looks at the deadline when it fires.
  void arm_timer(Timer_Purpose purpose);
  void cancel_timer();
  void schedule_expiry(std::uint64_t ms);
  void stop_expiry();  // the loop's timer too: the session closes or the handler goes
  static std::uint64_t coarse_milliseconds();
  void release_send_chain();
  void release_data_chain();
  void release_responds();
  // Adds to a field of both records.
  void count(std::uint32_t Session_Stat_Record::*field, std::uint64_t n);

  Block_Cache& cache_;
  Config config_;
  Upload_Window& window_;
  P2P_Command_Factory& factory_;

  std::deque<Data_Range> requests_;      // front: the one being served
  std::deque<P2P_Command*> responses_;   // front: the one being written
  std::unique_ptr<proactor::Asynch_Read_Stream> reader_;
  std::unique_ptr<proactor::Asynch_Write_Stream> writer_;
  ACE_Message_Block send_block_{block_size};     // encoded response, file data chained behind
  ACE_Message_Block receive_block_{block_size};  // the command being received
  std::size_t received_counted_ = 0;             // bytes of the block's partial command in recv_bytes
  ACE_Message_Block data_chain_{std::size_t{0}};            // file data of the front request, behind it
  std::uint64_t gathered_ = 0;                   // bytes in the data chain
  ACE_Message_Block delivery_head_{std::size_t{0}};         // the cache hangs each delivery here
  std::uint32_t outstanding_ = 0;  // reads and writes started, not completed
  static constexpr std::uint64_t no_deadline = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t timeout_ms_;
  std::uint64_t deadline_ = no_deadline;  // coarse_milliseconds() by which the awaited thing is due
  long timer_ = -1;                        // the loop's timer, pending
  Timer_Purpose purpose_ = waiting_command;
  int file_ = -1;
  std::uint64_t file_size_ = 0;
  bool in_flight_ = false;     // the front request's data response is made and not yet written
  bool cache_reading_ = false;  // read_request_ is with the cache, not yet delivered
  File_Data_Request read_request_;
  Session_Stat_Record period_;
  Session_Stat_Record lifetime_;
  std::uint64_t start_ = 0;
  std::function<void()> drained_;
};
