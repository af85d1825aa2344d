/*
 * Carries one connection through a chain of completions. open() asks for the header,
 * handle_read_stream() takes the frame length from it and reads on until the frame is whole, the
 * decoded files are queued, and handle_write_stream() ends the session once the answer has gone. A
 * bad header or a failed read or write closes without an answer; a frame that arrives whole but
 * does not decode is still answered.
 */
#include "tessera/listeners/transfer_session_handler.h"

#include "tessera/core/id_helpers.h"
#include "tessera/hub/notify_send_rc_cmd.h"
#include "tessera/hub/report_command.h"

#include <unistd.h>

namespace {

constexpr std::size_t response_block_size = 1024;

}  // namespace

TransferSessionHandler::TransferSessionHandler(Transfer_Queue& queue, std::chrono::milliseconds idle_timeout,
                                               std::shared_ptr<std::size_t> open_count)
    : queue_(queue), idle_(*this, idle_timeout), open_count_(std::move(open_count)) {
  // Counted here and given back in the destructor, so every way a session can end frees its place
  // under the cap.
  if (open_count_) ++*open_count_;
}

void TransferSessionHandler::handle_time_out(const ACE_Time_Value&, const void*) {
  idle_.fired();
  KX_LOG_INFO(class_logger(), "transfer connection idle for " << idle_.timeout().count() << " ms; closed");
  close();
}

TransferSessionHandler::~TransferSessionHandler() {
  if (open_count_) --*open_count_;
  KX_LOG_DEBUG(class_logger(), "~TransferSessionHandler");
}

TransferSessionHandler::Owned_Socket::~Owned_Socket() {
  if (fd != ACE_INVALID_HANDLE) ::close(fd);
}

void TransferSessionHandler::open(ACE_HANDLE new_handle, ACE_Message_Block&) {
  handle(new_handle);
  // From here the session owns the descriptor: a failure in the next step deletes the session and
  // so closes the socket.
  socket_.fd = new_handle;
  if (reader_.open(*this, new_handle) != 0 || writer_.open(*this, new_handle) != 0 ||
      reader_.read(read_block_, header_length) != 0) {
    close();
    return;
  }
  idle_.arm();
}

void TransferSessionHandler::handle_read_stream(const proactor::Read_Stream_Result& result) {
  if (!result.success() || result.bytes_transferred() == 0) {
    close();
    return;
  }
  idle_.arm();
  const std::size_t held = read_block_.length();
  // True once, when the header is complete and its length not yet taken. An empty body gives a
  // frame of 16 bytes, which the check further down handles at once without another read.
  if (held == header_length && cmd_len_ == unset) {
    std::uint32_t body_length = 0;
    if (!check_rc_header(reinterpret_cast<const std::uint8_t*>(read_block_.rd_ptr()), held, body_length)) {
      KX_LOG_WARN(class_logger(), "invalid rc header; connection closed");
      close();
      return;
    }
    // Compared by subtraction because the sum could wrap: a body of 0xFFFFFFF8 plus 16 would come
    // out as 8. The largest body taken is 65536 - 16 = 65520.
    if (body_length > max_frame_length - header_length) {
      KX_LOG_WARN(class_logger(), "rc frame of " << body_length << " body bytes refused; connection closed");
      close();
      return;
    }
    cmd_len_ = body_length + header_length;
    // The block starts at 512 bytes; resizing keeps the header already read, and the decoder needs
    // header and body in one piece.
    if (read_block_.size(cmd_len_) != 0) {
      close();
      return;
    }
  }
  if (held == cmd_len_) {
    handle_command();  // the only frame of this connection
    return;
  }
  read_more();
}

void TransferSessionHandler::read_more() {
  const std::size_t held = read_block_.length();
  // Asks for no more than is missing, so the length meets the frame's end exactly: with 10 bytes
  // held it wants 6, with 16 held of a 300-byte frame it wants 284.
  const std::size_t wanted = held < header_length ? header_length - held : cmd_len_ - held;
  if (reader_.read(read_block_, wanted) != 0) close();
}

void TransferSessionHandler::handle_command() {
  notify_send_rc_cmd command;
  if (!command.decode(reinterpret_cast<const std::uint8_t*>(read_block_.rd_ptr()), cmd_len_)) {
    KX_LOG_ERROR(class_logger(), "decode notify_send_rc_cmd error");
    send_response(1);
    return;
  }
  handle_notify_send_rc(command);
}

void TransferSessionHandler::handle_notify_send_rc(const notify_send_rc_cmd& command) {
  KX_LOG_INFO(class_logger(), "get the cmd, is ok....");
  std::size_t dropped = 0;
  for (const CFileInfo& file : command.files()) {
    KX_LOG_INFO(class_logger(), "receive file cid:" << id_to_hex40(file.cid) << "  and filesize:" << file.file_size);
    // Does not wait for room, as that would hold up the event loop. Files that fit stay queued
    // even when later ones of the same order are dropped.
    if (!queue_.try_push(file)) ++dropped;
  }
  // The order counts as taken all the same; the operator at least learns what was lost.
  if (dropped > 0) {
    KX_LOG_WARN(class_logger(), "hand-off queue full: " << dropped << " of " << command.files().size()
                                                        << " files dropped");
  }
  send_response(0);
}

void TransferSessionHandler::send_response(std::uint32_t result) {
  write_block_.reset();
  notify_send_rc_rsp_cmd response;
  response.set_result(result);
  // Goes into encode() as the room available and is used afterwards as the size of the answer.
  std::uint32_t length = static_cast<std::uint32_t>(response_block_size);
  if (write_block_.size(response_block_size) != 0 ||
      !response.encode(reinterpret_cast<std::uint8_t*>(write_block_.wr_ptr()), length)) {
    close();  // nothing to answer with: the connection would otherwise stay open for ever
    return;
  }
  write_block_.wr_ptr(length);
  if (writer_.write(write_block_, length) != 0) close();
}

void TransferSessionHandler::handle_write_stream(const proactor::Write_Stream_Result& result) {
  if (!result.success() || result.bytes_transferred() == 0) {
    close();
    return;
  }
  // A write may take only part of the answer; what is left in the block goes out next, for example
  // 10 bytes after 30 of 40.
  if (write_block_.length() > 0) {
    if (writer_.write(write_block_, write_block_.length()) != 0) close();
    return;
  }
  close();  // the answer is out: one order per connection
}

// Deletes the object, so callers return right after it, and after any method that may reach it,
// without touching a member.
void TransferSessionHandler::close() {
  idle_.cancel();
  reader_.cancel();
  writer_.cancel();
  delete this;
}
