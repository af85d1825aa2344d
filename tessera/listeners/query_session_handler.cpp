/*
 * Drives one connection through completion callbacks on the event loop. open() starts the first
 * read; each read completion either asks for more or, once the head is whole, parses it, fetches
 * the answer and starts the write. The write completion turns the session to draining, where reads
 * only wait for the peer to finish. One timer covers the wait for the request and is armed afresh
 * for draining. Every ending goes through close(), which deletes the object, so callers must
 * return without touching a member after it.
 */
#include "tessera/listeners/query_session_handler.h"

#include "platform/proactor/proactor.h"
#include "common/socket_helpers.h"
#include "tessera/listeners/query_acceptor.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>

namespace {

// A data block of exactly `size` bytes; none when memory is short.
std::unique_ptr<ACE_Message_Block> make_block(std::size_t size) {
  std::unique_ptr<ACE_Message_Block> block(new (std::nothrow) ACE_Message_Block(size));
  // The block object can exist although its data buffer could not be allocated; its size then
  // falls short, and that counts as no memory too.
  if (block && block->size() < size) block.reset();
  return block;
}

}  // namespace

QuerySessionHandler::QuerySessionHandler(Query_Acceptor& listener) : listener_(listener) {
  KX_LOG_DEBUG(class_logger(), "create");
}

QuerySessionHandler::~QuerySessionHandler() { KX_LOG_DEBUG(class_logger(), "delete"); }

proactor::Proactor& QuerySessionHandler::loop() {
  // A session without a proactor of its own uses the process-wide one.
  return proactor() != nullptr ? *proactor() : *proactor::Proactor::instance();
}

void QuerySessionHandler::open(ACE_HANDLE new_handle, ACE_Message_Block&) {
  KX_LOG_DEBUG(class_logger(), "open()");
  handle(new_handle);

  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  if (::getpeername(new_handle, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && peer.sin_family == AF_INET) {
    peer_address_ = peer.sin_addr.s_addr;
    KX_LOG_DEBUG(class_logger(), "Receiver::open,Connect from " << ip_to_string(peer.sin_addr.s_addr) << ":"
                                                                << ntohs(peer.sin_port));
  } else {
    // Not fatal: the session goes on with peer_address_ empty, and the query is answered without a
    // known address.
    KX_LOG_WARN(class_logger(), "Receiver::open,getpeername failed");
  }

  reader_ = std::make_unique<proactor::Asynch_Read_Stream>();
  if (reader_->open(*this, new_handle) != 0) {
    KX_LOG_ERROR(class_logger(), "failed to open read_sock. error_code: " << std::strerror(errno));
    close();
    return;
  }
  request_ = make_block(request_block_size);
  if (!request_) {
    KX_LOG_ERROR(class_logger(), "no memory for the request block");
    close();
    return;
  }
  // Armed once here and not after each read, so a peer sending its head byte by byte gets no extra
  // time.
  arm_timer();
  if (read_more() != 0) close();
}

void QuerySessionHandler::arm_timer() {
  // Cancelling first keeps at most one timer pending per session.
  if (timer_id_ != -1) loop().cancel_timer(timer_id_);
  ACE_Time_Value delay;
  delay.msec(static_cast<long>(listener_.idle_timeout().count()));
  timer_id_ = loop().schedule_timer(*this, nullptr, delay);
}

int QuerySessionHandler::read_more() {
  // An empty 4096-byte block thus takes at most 4095 bytes. With one byte of space left the length
  // would be 0, which is why handle_read_stream() checks the space before it reads again.
  return reader_->read(*request_, request_->space() - 1);
}

void QuerySessionHandler::handle_read_stream(const proactor::Read_Stream_Result& result) {
  // After the answer, a failed read or the peer's end of stream is the expected finish and closes
  // without a warning.
  if (answered_) {
    if (!result.success() || result.bytes_transferred() == 0) {
      close();
      return;
    }
    request_->reset();  // dropped: one answer per connection
    if (read_more() != 0) close();
    return;
  }
  if (!result.success() || result.bytes_transferred() == 0) {
    if (result.success()) {
      KX_LOG_DEBUG(class_logger(), "client close connection.");
    } else {
      KX_LOG_WARN(class_logger(), "read stream failed. err=" << result.error()
                                                             << " bytes=" << result.bytes_transferred());
    }
    close();
    return;
  }
  // The whole block is searched each time, since the blank line ending the head may be split
  // between two reads. This comes before the space check, so a head that exactly fills the block
  // is still answered.
  if (query_request_complete(std::string_view(request_->rd_ptr(), request_->length()))) {
    parse_request();
    return;
  }
  if (request_->space() <= 1) {
    KX_LOG_WARN(class_logger(), "request longer than " << request_block_size - 1 << " bytes, closed.");
    close();
    return;
  }
  if (read_more() != 0) close();
}

void QuerySessionHandler::parse_request() {
  std::string_view text(request_->rd_ptr(), request_->length());
  Query_Request request = parse_query_request(text);
  // Logged before the cid check, so rejected requests show up in the log as well.
  KX_LOG_INFO(class_logger(), "Request: " << loggable_text(text));
  if (!request.has_valid_cid()) {
    close();
    return;
  }
  handle_query_request(request);
}

void QuerySessionHandler::handle_query_request(const Query_Request& request) {
  std::optional<std::string> answer = listener_.answers().handle_query_request(request, peer_address_);
  // No answer means the connection is closed without a reply.
  if (!answer) {
    close();
    return;
  }
  answer_ = make_block(answer_block_size);
  if (!answer_) {
    KX_LOG_ERROR(class_logger(), "no memory for the answer block");
    close();
    return;
  }
  answer_->copy(answer->data(), answer->size());
  // Kept for handle_write_stream(), which compares it with the bytes actually written.
  answer_length_ = answer->size();

  writer_ = std::make_unique<proactor::Asynch_Write_Stream>();
  if (writer_->open(*this, handle()) != 0 || writer_->write(*answer_, answer_length_) != 0) {
    KX_LOG_ERROR(class_logger(), "failed to open write_sock. error_code: " << std::strerror(errno));
    close();
    return;
  }
  KX_LOG_DEBUG(class_logger(), "handle_query_request(). finished");
}

void QuerySessionHandler::handle_write_stream(const proactor::Write_Stream_Result& result) {
  // A short write counts as a failure; the rest is not sent again.
  if (!result.success() || result.bytes_transferred() != answer_length_) {
    KX_LOG_WARN(class_logger(), "write stream failed. err=" << result.error() << " written="
                                                            << result.bytes_transferred() << " of " << answer_length_);
    close();
    return;
  }
  KX_LOG_DEBUG(class_logger(), "handle_write_stream() write_len: " << result.bytes_transferred());
  drain_until_peer_closes();
}

void QuerySessionHandler::drain_until_peer_closes() {
  // Set before the next read, so that its completion takes the dropping branch and cannot start a
  // second answer.
  answered_ = true;
  answer_.reset();
  ::shutdown(handle(), SHUT_WR);
  // The peer gets a full new time-out to close, however long the request took.
  arm_timer();
  request_->reset();
  if (read_more() != 0) close();
}

void QuerySessionHandler::handle_time_out(const ACE_Time_Value&, const void*) {
  // The timer has fired, so its id is spent; clearing it keeps close() from cancelling it.
  timer_id_ = -1;
  if (answered_) {
    KX_LOG_DEBUG(class_logger(), "peer kept the answered connection open, closed.");
  } else {
    KX_LOG_INFO(class_logger(), "no whole request within " << listener_.idle_timeout().count() << " ms, closed.");
  }
  close();
}

void QuerySessionHandler::close() {
  if (timer_id_ != -1) loop().cancel_timer(timer_id_);
  // The streams go before the socket: nothing may still wait on its number when it is closed.
  reader_.reset();
  writer_.reset();
  if (handle() != ACE_INVALID_HANDLE) {
    ::close(handle());
    handle(ACE_INVALID_HANDLE);
  }
  request_.reset();
  answer_.reset();
  // Must come before the delete: the listener's destructor closes sessions until its map is empty,
  // and an entry left behind would point to a deleted object.
  listener_.forget(*this);
  delete this;
}
