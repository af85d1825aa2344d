// TransferSessionHandler: one connection of the transfer listener. It reads one rc notify-send
// frame (16-byte big-endian header, then the body), puts one CFileInfo per listed file into the
// hand-off queue, answers with a notify-send response (0 taken, 1 not decodable) and closes the
// connection once the answer is written. Runs on the event-loop thread and deletes itself.
#pragma once

#include "platform/logging/log.h"
#include "platform/proactor/asynch_stream.h"
#include "platform/proactor/handler.h"
#include "tessera/listeners/idle_timer.h"
#include "tessera/listeners/transfer_queue.h"

#include <ace/Message_Block.h>

#include <cstdint>
#include <chrono>
#include <limits>
#include <memory>

class notify_send_rc_cmd;

class TransferSessionHandler : public proactor::Service_Handler {
 public:
  // The largest frame taken, header included; a header announcing more closes the connection
  // before anything is allocated. A listed file takes at least 56 bytes, so this holds far more
  // files than the hand-off queue.
  static constexpr std::uint32_t max_frame_length = 64 * 1024;

  // A connection that brings nothing for this long is closed: idle connections cannot pile up.
  static constexpr std::chrono::milliseconds default_idle_timeout{60000};

  // `open_count`, when given, counts this session while it lives (the listener's cap).
  explicit TransferSessionHandler(Transfer_Queue& queue = transfer_queue(),
                                  std::chrono::milliseconds idle_timeout = default_idle_timeout,
                                  std::shared_ptr<std::size_t> open_count = nullptr);
  ~TransferSessionHandler() override;

  void open(ACE_HANDLE new_handle, ACE_Message_Block& message_block) override;
  void handle_read_stream(const proactor::Read_Stream_Result& result) override;
  void handle_write_stream(const proactor::Write_Stream_Result& result) override;
  // The idle time-out.
  void handle_time_out(const ACE_Time_Value& current_time, const void* act) override;

 private:
  KX_CLASS_LOGGER("TransferSessionHandler")

  static constexpr std::uint32_t header_length = 16;
  static constexpr std::uint32_t unset = std::numeric_limits<std::uint32_t>::max();

  void read_more();
  void handle_command();
  void handle_notify_send_rc(const notify_send_rc_cmd& command);
  void send_response(std::uint32_t result);
  // Cancels both streams and deletes the session, which closes the socket.
  void close();

  // Closes the connection after the streams on it are gone (members go in reverse order).
  struct Owned_Socket {
    ~Owned_Socket();
    ACE_HANDLE fd = ACE_INVALID_HANDLE;
  };

  Transfer_Queue& queue_;
  Owned_Socket socket_;
  ACE_Message_Block read_block_{512};
  ACE_Message_Block write_block_{512};
  proactor::Asynch_Read_Stream reader_;
  proactor::Asynch_Write_Stream writer_;
  std::uint32_t cmd_len_ = unset;  // the whole frame's length, once its header has been read
  Idle_Timer idle_;
  std::shared_ptr<std::size_t> open_count_;
};
