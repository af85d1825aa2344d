/*
 * Runs one console connection as a chain of asynchronous reads and writes. start_read fetches the
 * length field and then the rest of the frame into read_mb_; handle_command decodes the frame and
 * calls the matching handler, which answers through send_response, and read_next starts on the
 * following frame. Answers wait in write_queue_ with one write under way at a time, and
 * queued_bytes_ decides whether reading goes on. close() deletes the object, so its callers return
 * without touching a member again.
 */
#include "tessera/listeners/monitor_client_session.h"

#include "tessera/listeners/c2s/c2s_command_factory.h"
#include "common/little_endian.h"
#include "tessera/listeners/monitor_acceptor.h"

#include <unistd.h>

#include <limits>

namespace {

// Starting size only; the buffer grows when a longer frame is announced.
constexpr std::size_t k_initial_block = 512;

}  // namespace

MonitorClientSession::Socket::~Socket() {
  // A session destroyed before open() has no descriptor to close.
  if (fd != ACE_INVALID_HANDLE) ::close(fd);
}

MonitorClientSession::MonitorClientSession(Monitor_Request_Handler& handler, Monitor_Acceptor* owner,
                                           std::chrono::milliseconds idle_timeout)
    : handler_(handler), owner_(owner), read_mb_(k_initial_block), idle_(*this, idle_timeout) {}

MonitorClientSession::~MonitorClientSession() {
  KX_LOG_INFO(class_logger(), "~MonitorClientSession");
  if (owner_ != nullptr) owner_->session_gone(this);
}

void MonitorClientSession::open(ACE_HANDLE new_handle, ACE_Message_Block&) {
  socket_.fd = new_handle;
  if (reader_.open(*this, new_handle) != 0 || writer_.open(*this, new_handle) != 0) {
    KX_LOG_WARN(class_logger(), "cannot open the streams of a new connection. errno=" << errno);
    close();
    return;
  }
  if (start_read() != 0) {
    close();
    return;
  }
  idle_.arm();
}

void MonitorClientSession::handle_time_out(const ACE_Time_Value&, const void*) {
  // The timer has expired, so its id is dropped before close() destroys idle_, which would
  // otherwise cancel it.
  idle_.fired();
  KX_LOG_INFO(class_logger(), "console connection idle for " << idle_.timeout().count() << " ms; closed");
  close();
}

int MonitorClientSession::start_read() {
  // Asks for no more than the current part needs, so bytes of the next frame stay in the socket.
  // With 1 byte held, 3 are wanted; once a length of 16 makes cmd_len_ 20, the 4 held leave 16.
  const std::size_t held = read_mb_.length();
  const std::size_t want = held < c2s::k_length_field_size ? c2s::k_length_field_size - held
                                                           : static_cast<std::size_t>(cmd_len_) - held;
  return reader_.read(read_mb_, want);
}

void MonitorClientSession::handle_read_stream(const proactor::Read_Stream_Result& result) {
  if (!result.success() || result.bytes_transferred() == 0) {
    close();
    return;
  }
  idle_.arm();
  if (cmd_len_ == -1 && read_mb_.length() == c2s::k_length_field_size) {
    const std::uint32_t n = little_endian::load_u32(reinterpret_cast<const std::uint8_t*>(read_mb_.rd_ptr()));
    // Tested before the length sizes the buffer, so a peer cannot ask for an arbitrary amount of
    // memory.
    if (n > c2s::k_max_received_length) {
      KX_LOG_WARN(class_logger(), "frame length " << n << " above " << c2s::k_max_received_length
                                                  << ", connection closed");
      close();
      return;
    }
    cmd_len_ = static_cast<std::int32_t>(n + c2s::k_length_field_size);
    // size() keeps the bytes held when it has to reallocate.
    if (read_mb_.size() < static_cast<std::size_t>(cmd_len_) && read_mb_.size(cmd_len_) != 0) {
      KX_LOG_WARN(class_logger(), "no memory for a frame of " << cmd_len_ << " bytes");
      close();
      return;
    }
  }
  // A length of 0 makes cmd_len_ 4, which the bytes held already meet, so such a frame is decoded
  // without another read.
  if (cmd_len_ != -1 && read_mb_.length() == static_cast<std::size_t>(cmd_len_)) {
    handle_command();
    return;
  }
  if (start_read() != 0) close();
}

bool MonitorClientSession::handle_command() {
  KX_LOG_DEBUG(class_logger(), "start to decode/handle command. ");
  std::unique_ptr<C2SCommand> command =
      C2SCommandFactory::decode_packet(reinterpret_cast<const std::uint8_t*>(read_mb_.rd_ptr()), cmd_len_);
  reset_read();
  if (!command) {
    KX_LOG_WARN(class_logger(), "decode command failed!");
    close();
    return false;
  }
  KX_LOG_INFO(class_logger(), "decode command succ. [" << command->name() << "]. ");
  int result = 0;
  // A decoded command without a handler leaves result at 0: it gets no answer and the connection
  // goes on.
  if (Monitor_Request_Handler::Handler handle = Monitor_Request_Handler::handler_for(command->cmdtype())) {
    result = (handler_.*handle)(command.get(), *this);
  } else {
    KX_LOG_WARN(class_logger(), "unknown cmd type: " << command->cmdtype());
  }
  command.reset();
  if (result != 0) {
    close();
    return false;
  }
  return read_next();
}

void MonitorClientSession::reset_read() {
  read_mb_.reset();
  cmd_len_ = -1;
}

bool MonitorClientSession::read_next() {
  read_paused_ = queued_bytes_ > k_max_queued_bytes;
  if (read_paused_) return true;
  if (start_read() != 0) {
    close();
    return false;
  }
  return true;
}

// Failure is only reported here: handlers return this value and handle_command closes, as deleting
// the session now would pull it from under the running handler.
int MonitorClientSession::send_response(const C2SCommand& response) {
  const std::uint32_t size = response.encoded_size();
  if (size > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
    KX_LOG_WARN(class_logger(), "answer too large to send: " << response.name());
    return -1;
  }
  Block_Ptr block(new ACE_Message_Block(size));
  std::uint32_t length = size;
  if (!response.encode(reinterpret_cast<std::uint8_t*>(block->wr_ptr()), length)) {
    KX_LOG_WARN(class_logger(), "cannot encode the answer " << response.name());
    return -1;
  }
  block->wr_ptr(length);
  queued_bytes_ += length;
  write_queue_.push_back(std::move(block));
  if (write_queue_.size() > 1) return 0;  // goes out when the answers before it are written
  return start_write();
}

int MonitorClientSession::start_write() {
  ACE_Message_Block& front = *write_queue_.front();
  return writer_.write(front, front.length());
}

void MonitorClientSession::handle_write_stream(const proactor::Write_Stream_Result& result) {
  if (!result.success() || result.bytes_transferred() == 0) {
    close();
    return;
  }
  idle_.arm();  // a console that takes its answers is not idle
  queued_bytes_ -= result.bytes_transferred();
  // A partial write leaves bytes in the front block, which then stays in place and is written on
  // from there.
  if (write_queue_.front()->length() == 0) write_queue_.pop_front();
  if (!write_queue_.empty() && start_write() != 0) {
    close();
    return;
  }
  // read_next tests the bound again: with 300000 bytes queued and 40000 just sent, 260000 is under
  // 262144 and reading resumes.
  if (read_paused_) read_next();
}

void MonitorClientSession::close() { delete this; }
