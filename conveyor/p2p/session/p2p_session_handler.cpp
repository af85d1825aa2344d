/*
 * Drives one peer connection from completions on the event loop. A finished read is cut into
 * commands, whose handlers queue responses or data requests. Data requests take turns:
 * process_request asks the cache, handle_data_respond collects the pieces, send_respond queues the
 * response, and its completed write starts the next gather. send_command starts a write when no
 * response was queued before; after that, each finished write starts the next. Failures end in
 * close, which resets the state so that open can serve another connection once the drained
 * callback has run.
 */
#include "conveyor/p2p/session/p2p_session_handler.h"

#include "platform/proactor/proactor.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>

// Every line of a session begins with its address in brackets.
#define SESSION_LOG(level, msg) KX_LOG_##level(class_logger(), "[" << static_cast<const void*>(this) << "]" << msg)

namespace {

// Drops the high half. The lengths passed here keep their value as long as max_request_length
// stays below 4 GiB.
std::uint32_t low32(std::uint64_t n) { return static_cast<std::uint32_t>(n); }

// The longest body the receive block can hold behind the header.
constexpr std::uint32_t max_body_length = P2P_Session_Handler::block_size - p2p::header_size;
constexpr std::uint32_t refused = 101;

}  // namespace

// The clock's starting point is unspecified, so only the difference of two readings means
// anything.
std::uint64_t P2P_Session_Handler::steady_milliseconds() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

// The cache, window and factory are held by reference and must outlive the handler. One ask object
// serves every read, with its head and requester fixed here. The timeout is raised to at least 1
// ms, so a zero setting does not expire at once.
P2P_Session_Handler::P2P_Session_Handler(Block_Cache& cache, Config config, Upload_Window& window,
                                         P2P_Command_Factory& factory)
    : cache_(cache),
      config_(std::move(config)),
      window_(window),
      factory_(factory),
      timeout_ms_(std::max<std::uint64_t>(1, static_cast<std::uint64_t>(config_.timeout.msec()))) {
  read_request_.head = &delivery_head_;
  read_request_.requester = this;
}

// Withdraws the timer and the ask first, so that neither calls back into a destroyed object, and
// then drops the blocks. The drained callback is not called from here.
P2P_Session_Handler::~P2P_Session_Handler() {
  stop_expiry();
  cache_.cancel_request(read_request_);
  reader_.reset();
  writer_.reset();
  if (!closed()) ::close(handle());
  release_send_chain();
  release_data_chain();
  // A view may still hang here when it was delivered but not yet taken by handle_data_respond.
  if (ACE_Message_Block* view = delivery_head_.cont()) {
    delivery_head_.cont(nullptr);
    view->release();
  }
  release_responds();
}

// Expects a drained handler: close has already emptied the queues and unbound the file, so only
// the records, the streams, the receive block and the timer are set up here.
void P2P_Session_Handler::open(ACE_HANDLE new_handle, ACE_Message_Block&) {
  SESSION_LOG(DEBUG, "open. handler=" << new_handle);
  handle(new_handle);
  // Every response goes out in one gathered write, so the socket never has tiny pieces to
  // coalesce; Nagle would only hold a response back until the peer acknowledges the previous
  // one, and a peer with requests queued waits out its delayed acknowledgement (~40 ms each).
  const int one = 1;
  ::setsockopt(new_handle, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  period_ = {};
  lifetime_ = {};
  start_ = config_.clock();
  reader_ = std::make_unique<proactor::Asynch_Read_Stream>();
  writer_ = std::make_unique<proactor::Asynch_Write_Stream>();
  receive_block_.reset();
  received_counted_ = 0;
  arm_timer(waiting_command);
  if (reader_->open(*this, new_handle) == -1 || writer_->open(*this, new_handle) == -1 || start_read() == -1) {
    // errno is saved before logging can change it. With nothing outstanding, close calls the
    // drained callback before open returns.
    const int err = errno;
    SESSION_LOG(WARN, "recv request failed. err=" << err);
    close(close_reason::read_failed, static_cast<std::uint32_t>(err));
  }
}

int P2P_Session_Handler::start_read() {
  // Whatever the peer has sent, up to the block's room: one receive usually brings a whole
  // command, header and body, where reading the header first would take two.
  const std::size_t n = receive_block_.space();
  if (reader_->read(receive_block_, n) == -1) return -1;
  ++outstanding_;
  SESSION_LOG(TRACE, "read stream. len=" << n);
  return 0;
}

// Handles as many whole commands as the block holds, then reads again. For example, 50 bytes may
// hold a 21-byte command and the first 29 bytes of a 41-byte one: the first is handled, the 29
// bytes move to the front, and the next read has room for 4096 - 29 = 4067 bytes.
void P2P_Session_Handler::handle_read_stream(const proactor::Read_Stream_Result& result) {
  const std::size_t n = result.bytes_transferred();
  SESSION_LOG(TRACE, "handle_read_stream, bytes=" << n << " err=" << result.error());
  // Counted down before anything else, because a read cancelled by close completes here too and
  // may be the last one the owner is waiting for.
  --outstanding_;
  if (closed()) {
    note_drained();
    return;
  }
  if (!result.success()) {
    SESSION_LOG(WARN, "read stream failed. err=" << result.error() << " bytes=" << n);
    close(close_reason::read_failed, static_cast<std::uint32_t>(result.error()));
    return;
  }
  if (n == 0) {
    SESSION_LOG(INFO, "client close connection.");
    close(close_reason::peer_closed, 0);
    return;
  }
  // Every whole command received, in order; each restarts the wait for the next one.
  for (;;) {
    const std::size_t held = receive_block_.length();
    if (held < p2p::header_size) break;
    const std::uint32_t body = P2P_Command::body_length_of(receive_block_);
    // Checked before waiting for the body: a command longer than the block would never become
    // whole, and the reads would run out of room.
    if (body > max_body_length) {
      count_received(p2p::header_size);  // no read could take more of it
      SESSION_LOG(WARN, "decode command failed. body_length=" << body);
      close(close_reason::undecodable, session_error::undecodable);
      return;
    }
    const std::size_t whole = p2p::header_size + body;
    if (held < whole) break;
    count_received(whole);
    // The decoder sees this command only, not the start of the next; it reads no further than
    // the fields it knows, and the next command starts where this one's body ends.
    char* const command_start = receive_block_.rd_ptr();
    char* const received_end = receive_block_.wr_ptr();
    receive_block_.wr_ptr(command_start + whole);
    P2P_Command* command = factory_.decode(receive_block_);
    receive_block_.wr_ptr(received_end);
    receive_block_.rd_ptr(command_start + whole);
    // The count belongs to the command at the read pointer, which is now the next one.
    received_counted_ = 0;
    if (!command) {
      SESSION_LOG(WARN, "decode command failed.");
      close(close_reason::undecodable, session_error::undecodable);
      return;
    }
    // Armed before the command is handled, since handling may start a gather or a write that sets
    // its own purpose and deadline.
    arm_timer(waiting_command);
    handle_command(*command);
    // The streams are gone after a close, so neither the remaining bytes nor another read may be
    // touched.
    if (closed()) return;
  }
  // The start of a command still coming is read as a command already; it moves to the front,
  // where the rest of it fits.
  count_received(receive_block_.length());
  receive_block_.crunch();
  // The command still incomplete is shorter than the block, so there is room for at least one
  // byte. Asking for zero bytes would look like the peer closing.
  if (start_read() == -1) {
    const int err = errno;
    if (receive_block_.length() > 0) {
      SESSION_LOG(WARN, "recv command failed. err=" << err);
    } else {
      SESSION_LOG(WARN, "recv request failed. err=" << err);
    }
    close(close_reason::read_start_failed, static_cast<std::uint32_t>(err));
  }
}

// Takes n from the read pointer and adds the part not yet counted. A 41-byte command that arrives
// as 29 and then 12 bytes adds 29 after the first read and 12 when it is whole.
void P2P_Session_Handler::count_received(std::size_t n) {
  if (n <= received_counted_) return;
  count(&Session_Stat_Record::recv_bytes, n - received_counted_);
  received_counted_ = n;
}

// Called by close and by every completion that arrives after it, so the callback runs once per
// connection, at whichever comes last.
void P2P_Session_Handler::note_drained() {
  if (closed() && outstanding_ == 0 && drained_) drained_();
}

// The casts rely on the factory building, for each type value, the class that belongs to it. A
// type without a case, such as a response sent by the peer, is answered as unknown and the session
// goes on.
void P2P_Session_Handler::handle_command(P2P_Command& command) {
  SESSION_LOG(DEBUG, "recv a command. desc=" << command.to_string());
  count(&Session_Stat_Record::recv_cmds, 1);
  switch (command.type()) {
    case p2p::handshake:
      handle_handshake_command(static_cast<const P2P_Handshake_Command&>(command));
      break;
    case p2p::interested:
      handle_interested_command(static_cast<const P2P_Interested_Command&>(command));
      break;
    case p2p::not_interested:
    case p2p::keep_alive:
      break;  // receiving it already restarted the wait for the next command
    case p2p::request:
      count(&Session_Stat_Record::recv_req_cmds, 1);
      handle_request_command(static_cast<const P2P_Request_Command&>(command));
      break;
    case p2p::cancel:
      handle_cancel_command();
      break;
    default:
      handle_unknown_command(command);
      break;
  }
}

// Binds the session to a file once. A second handshake after a successful one closes the session,
// while one that found no file leaves file_ at -1 and may be repeated.
void P2P_Session_Handler::handle_handshake_command(const P2P_Handshake_Command& command) {
  SESSION_LOG(INFO, "handle_handshake_command. gcid=" << command.gcid_hex() << " file_size=" << command.file_size);
  if (file_ != -1) {
    SESSION_LOG(WARN, "already handshake.");
    close(close_reason::out_of_order, session_error::out_of_order);
    return;
  }
  const int file = cache_.find_file(command.gcid, command.file_size);
  if (file != -1) {
    file_ = file;
    file_size_ = command.file_size;
    read_request_.file = file;
  }
  auto* response = static_cast<P2P_Handshake_Resp_Command*>(factory_.new_command(p2p::handshake_resp, command.version()));
  if (response) {
    if (file != -1) {
      response->result = 0;
      // Clears what an earlier failed handshake recorded. Otherwise close, which keeps the first
      // nonzero reason, would report file_not_found for a session that went on to work.
      lifetime_.close_reason = 0;
      lifetime_.error_code = 0;
    } else {
      // Recorded without closing: a later handshake may still bind a file.
      response->result = 102;
      lifetime_.close_reason = close_reason::file_not_found;
      lifetime_.error_code = session_error::file_not_found;
    }
    response->peer_id.clear();
    response->product_ver = 0;
  }
  send_or_close(response);
}

// Needs a bound file. The peer's block size and count are only logged: the answer is one range
// covering the whole file.
void P2P_Session_Handler::handle_interested_command(const P2P_Interested_Command& command) {
  SESSION_LOG(INFO, "handle_interested_command. min_block_size=" << command.min_block_size
                                                                 << " max_block_count=" << command.max_block_count);
  if (file_ == -1) {
    SESSION_LOG(WARN, "not handshake.");
    close(close_reason::out_of_order, session_error::out_of_order);
    return;
  }
  auto* response =
      static_cast<P2P_Interested_Resp_Command*>(factory_.new_command(p2p::interested_resp, command.version()));
  if (response) {
    response->download_ratio = 100;
    response->length = file_size_;
  }
  send_or_close(response);
}

void P2P_Session_Handler::handle_unknown_command(const P2P_Command& command) {
  SESSION_LOG(WARN, "handle_unknown_command. type=" << unsigned(command.type()));
  send_or_close(factory_.new_command(p2p::unknown_resp));
}

// Refuses a bad range with a response and keeps the session open. A valid request joins the queue,
// and its gather starts at once when it is the only one.
void P2P_Session_Handler::handle_request_command(const P2P_Request_Command& command) {
  SESSION_LOG(INFO, "handle_request_command. pos=" << command.file_pos << " length=" << command.file_length
                                                   << " max_packet_size=" << command.max_packet_size);
  const bool over = check_max_speed();
  // The length is compared with the file size before it is subtracted, so the subtraction cannot
  // wrap. With a 1000-byte file and a length of 300, position 700 is accepted and 701 refused.
  const std::uint64_t length = command.file_length;
  // No bound file: the size is 0 and every request is refused.
  const bool valid = length > 0 && length <= file_size_ && command.file_pos <= file_size_ - length &&
                     length <= config_.max_request_length;
  if (!valid) {
    SESSION_LOG(WARN, "invalid request. result=" << refused);
    auto* response = static_cast<P2P_Request_Resp_Command*>(factory_.new_command(p2p::request_resp, command.version()));
    if (response) {
      // A refusal goes out in the form of the peer's version. With data_len 0, body_length gives
      // exactly the 1 or 13 bytes that are encoded.
      response->result = refused;
      response->data_pos = 0;
      response->data_len = 0;
    }
    if (!response || send_command(response) == -1) {
      const int err = errno;
      SESSION_LOG(WARN, "send respond failed. err=" << err);
      close(close_reason::send_start_failed, static_cast<std::uint32_t>(err));
    } else {
      count(&Session_Stat_Record::submit_resp_cmds, 1);
    }
    return;
  }
  // Counts what the peer asked for, even when the speed limit cuts the request to one byte.
  count(&Session_Stat_Record::req_data, low32(length));
  // Over the limit, a request is served with its first byte only.
  const Data_Range entry{command.file_pos, over ? 1 : length};
  // A request stays at the front until its response is written, so an empty queue means that no
  // gather or data response is under way. Otherwise data_response_sent starts this one when its
  // turn comes.
  if (requests_.empty()) {
    requests_.push_back(entry);
    if (process_request() == -1) {
      const int err = errno;
      SESSION_LOG(WARN, "read file failed. err=" << err);
      close(close_reason::cache_read_failed, static_cast<std::uint32_t>(err));
    }
  } else {
    SESSION_LOG(DEBUG, "push request to queue. queue.size=" << requests_.size());
    requests_.push_back(entry);
  }
}

// Removes waiting requests from the back. With three queued and the first in flight, two go and
// the first is still sent whole. The cancel response queues behind it.
void P2P_Session_Handler::handle_cancel_command() {
  SESSION_LOG(INFO, "handle_cancel_command. request.size=" << requests_.size());
  // While the front request's response is on its way it stays; everything else goes.
  const std::size_t keep = in_flight_ ? 1 : 0;
  while (requests_.size() > keep) {
    const Data_Range& back = requests_.back();
    SESSION_LOG(DEBUG, "requests.size=" << requests_.size() << " cancel request[" << back.position << ", "
                                        << back.length << "]");
    requests_.pop_back();
  }
  // Nothing is left in the queue here, so the ask and the pieces gathered so far have no request
  // to belong to.
  if (!in_flight_) {
    cache_.cancel_request(read_request_);
    release_data_chain();
    if (cache_reading_) {
      // Counts the ask under way, not the whole request: after a partial delivery,
      // handle_data_respond has cut its length to the rest.
      count(&Session_Stat_Record::cancel_read, read_request_.length);
      cache_reading_ = false;
    }
  }
  send_or_close(factory_.new_command(p2p::cancel_resp));
}

// Starts gathering the front request, so the queue must not be empty. On -1 no delivery will come,
// and the callers close the session.
int P2P_Session_Handler::process_request() {
  release_data_chain();
  const Data_Range& front = requests_.front();
  SESSION_LOG(DEBUG, "process request. pos=" << front.position << " len=" << front.length);
  read_request_.position = front.position;
  read_request_.length = front.length;
  arm_timer(waiting_data);
  const int result = cache_.request_data(read_request_);
  if (result == 0) {
    cache_reading_ = true;
    count(&Session_Stat_Record::req_read, front.length);
  }
  return result;
}

// Takes the delivered view off the head at once, which leaves the head free for the next delivery.
// From here the session owns the view and must chain or release it on every path.
void P2P_Session_Handler::handle_data_respond(const File_Data_Delivery& delivery) {
  SESSION_LOG(TRACE, "handle_data_respond, bytes=" << delivery.bytes << " err=" << delivery.error);
  ACE_Message_Block* data = delivery_head_.cont();
  delivery_head_.cont(nullptr);
  cache_reading_ = false;
  // Without a request to serve, the view is simply given back.
  if (closed() || requests_.empty()) {
    if (data) data->release();
    return;
  }
  // An empty delivery counts as a failure as well, since it would bring no progress and the same
  // rest would be asked for again.
  if (delivery.error != 0 || delivery.bytes == 0 || !data) {
    SESSION_LOG(WARN, "read file failed. err=" << delivery.error << " bytes=" << delivery.bytes);
    // The view is already off the delivery head and not yet in the data chain, so close does not
    // release it; the next line does.
    close(close_reason::delivery_failed, delivery.error);
    if (data) data->release();
    return;
  }
  ACE_Message_Block* tail = &data_chain_;
  while (tail->cont()) tail = tail->cont();
  tail->cont(data);
  gathered_ += delivery.bytes;

  const Data_Range& front = requests_.front();
  SESSION_LOG(TRACE, "request[" << front.position << ", " << front.length << "] processed progress [" << gathered_
                                << " / " << front.length << "]");
  if (gathered_ >= front.length) {
    cancel_timer();
    arm_timer(waiting_command);
    send_respond();
    return;
  }
  // A delivery may be shorter than the ask. For a request at 1000 of 500 bytes, a first delivery
  // of 200 leads to an ask at 1200 for 300.
  read_request_.position = front.position + gathered_;
  read_request_.length = front.length - gathered_;
  if (cache_.request_data(read_request_) == -1) {
    const int err = errno;
    SESSION_LOG(WARN, "read file failed. err=" << err);
    close(close_reason::cache_read_failed, static_cast<std::uint32_t>(err));
    return;
  }
  cache_reading_ = true;
}

// Queues the data response for the front request, whose bytes are now all in the data chain. They
// stay there until write_front takes them, as other responses may have to go first.
void P2P_Session_Handler::send_respond() {
  const Data_Range& front = requests_.front();
  count(&Session_Stat_Record::resp_read, front.length);
  // Set when the response is made, not when its write starts, so that a cancel arriving in between
  // leaves the request and its data alone.
  in_flight_ = true;
  // Data always goes in the form that says where it belongs, whatever the peer's version.
  auto* response = static_cast<P2P_Request_Resp_Command*>(factory_.new_command(p2p::request_resp, p2p::ex_version));
  if (response) {
    response->result = 0;
    response->data_pos = front.position;
    response->data_len = low32(front.length);
  }
  if (!response || send_command(response) == -1) {
    const int err = errno;
    SESSION_LOG(WARN, "send respond failed. err=" << err);
    close(close_reason::send_start_failed, static_cast<std::uint32_t>(err));
    return;
  }
  count(&Session_Stat_Record::submit_resp_cmds, 1);
}

bool P2P_Session_Handler::check_max_speed() {
  SESSION_LOG(DEBUG, "check max speed limit maxspeed:" << config_.max_upload_speed
                                                       << " and now speed:" << window_.current_speed());
  // The default (the setting's -1) means no limit at all: read as a number it would be about
  // 429 MB per window, which a loopback or 10 Gb/s peer set reaches, cutting every request to
  // one byte although no limit was asked for.
  if (config_.max_upload_speed == no_upload_limit) return false;
  // The window's speed is in tenths of the limit's unit: a limit of 1000000 is reached at 100000.
  // A limit below 10 divides to 0, so every request counts as over it.
  if (window_.current_speed() < config_.max_upload_speed / 10) return false;
  SESSION_LOG(WARN, "over max speed limit maxspeed:" << config_.max_upload_speed << " and now speed:"
                                                     << std::uint64_t(window_.current_speed()) * 10);
  return true;
}

void P2P_Session_Handler::send_or_close(P2P_Command* response) {
  if (!response || send_command(response) == -1) {
    const int err = errno;
    SESSION_LOG(WARN, "send respond failed. err=" << err);
    close(close_reason::send_start_failed, static_cast<std::uint32_t>(err));
  }
}

// Takes over the response until it is written or close hands it back to the factory. On -1 it is
// still at the front of the queue, so the caller must close; otherwise later responses would wait
// behind a write that never completes.
int P2P_Session_Handler::send_command(P2P_Command* response) {
  SESSION_LOG(TRACE, "send respond. desc=" << response->to_string());
  const bool writing = !responses_.empty();
  responses_.push_back(response);
  if (writing) return 0;  // written when its turn comes
  return write_front();
}

// Encodes the front response into the send block and starts its write. The response stays in the
// queue until handle_write_stream sees the last byte go, which is how send_command knows that a
// write is under way.
int P2P_Session_Handler::write_front() {
  P2P_Command* response = responses_.front();
  release_send_chain();
  if (response->encode(send_block_) == -1) LOG4CPLUS_FATAL(class_logger(), "[" << this << "]encode command failed.");
  // Only a data response carries the gathered data: a refusal made while another request is
  // being gathered must leave that data where it is.
  if (response->type() == p2p::request_resp && static_cast<P2P_Request_Resp_Command*>(response)->result == 0) {
    // The chain moves to the send block, leaving one owner to release it, and the data chain is
    // free for the next gather.
    send_block_.cont(data_chain_.cont());
    data_chain_.cont(nullptr);
    gathered_ = 0;
  }
  // The write's time starts here, not when the response was queued.
  arm_timer(writing);
  const std::size_t n = send_block_.total_length();
  // The writer is null once the session has closed, so a late send fails here.
  if (!writer_ || writer_->write(send_block_, n) == -1) return -1;
  ++outstanding_;
  SESSION_LOG(TRACE, "write stream. len=" << n);
  return 0;
}

void P2P_Session_Handler::handle_write_stream(const proactor::Write_Stream_Result& result) {
  const std::size_t n = result.bytes_transferred();
  SESSION_LOG(TRACE, "handle_write_stream, bytes=" << n << " err=" << result.error());
  // Counted before the closed check, so bytes that left before a close still reach the records.
  count(&Session_Stat_Record::send_bytes, n);
  --outstanding_;
  if (closed()) {
    note_drained();
    return;
  }
  if (!result.success() || n == 0) {
    SESSION_LOG(WARN, "write stream failed. err=" << result.error() << " bytes=" << n);
    close(close_reason::write_failed, static_cast<std::uint32_t>(result.error()));
    return;
  }
  // A short write continues with what is left. This relies on the stream having moved the blocks'
  // read pointers past the bytes it wrote.
  if (const std::size_t rest = send_block_.total_length(); rest > 0) {
    if (writer_->write(send_block_, rest) == -1) {
      const int err = errno;
      SESSION_LOG(WARN, "send command failed. err=" << err);
      close(close_reason::send_start_failed, static_cast<std::uint32_t>(err));
      return;
    }
    ++outstanding_;
    return;
  }
  cancel_timer();
  arm_timer(waiting_command);
  // Taken off the queue before send_next, which may close the session: close releases everything
  // still queued, and this response is released below.
  P2P_Command* sent = responses_.front();
  responses_.pop_front();
  send_next(*sent);
  factory_.release_command(sent);
}

// Chooses what follows a finished response. The request queue advances first, so the next gather
// can run while queued responses are written.
void P2P_Session_Handler::send_next(P2P_Command& sent) {
  SESSION_LOG(DEBUG, "command send complete. desc=" << sent.to_string());
  cancel_timer();
  if (sent.type() == p2p::request_resp && !data_response_sent(static_cast<P2P_Request_Resp_Command&>(sent))) return;
  if (!responses_.empty()) {
    if (write_front() == -1) {
      const int err = errno;
      SESSION_LOG(WARN, "send respond failed. err=" << err);
      close(close_reason::send_start_failed, static_cast<std::uint32_t>(err));
    }
    return;
  }
  // Quiet on the send side; a gather still under way keeps its own time-out.
  arm_timer(cache_reading_ ? waiting_data : waiting_command);
  SESSION_LOG(DEBUG, "all command send complete.");
}

// Refusals have the same type, so they are counted too, but they leave the request queue alone:
// the front request is a different one, still being gathered or waiting to be sent.
bool P2P_Session_Handler::data_response_sent(const P2P_Request_Resp_Command& sent) {
  count(&Session_Stat_Record::send_resp_cmds, 1);
  if (sent.result != 0 || requests_.empty()) return true;
  // Copied, because pop_front destroys the element and its length is still needed.
  const Data_Range front = requests_.front();
  SESSION_LOG(DEBUG, "request[" << front.position << ", " << front.length << "] respond.");
  // The shared window learns of the bytes once the whole response is written, so data still on its
  // way does not yet count towards the limit.
  window_.add_send_bytes(low32(front.length));
  requests_.pop_front();
  count(&Session_Stat_Record::resp_data, front.length);
  release_send_chain();
  release_data_chain();
  // Cleared before the next gather starts, so that a cancel can drop that request.
  in_flight_ = false;
  if (!requests_.empty() && process_request() == -1) {
    const int err = errno;
    SESSION_LOG(WARN, "read file failed. err=" << err);
    close(close_reason::cache_read_failed, static_cast<std::uint32_t>(err));
    return false;
  }
  return true;
}

// The deadline may have moved since the timer was scheduled. With a 10 s timeout, a timer set at 0
// and a deadline re-armed at 4 s, it fires at 10 s, finds 14 s and is scheduled for another 4 s.
void P2P_Session_Handler::handle_time_out(const ACE_Time_Value&, const void*) {
  timer_ = -1;
  if (closed() || deadline_ == no_deadline) return;  // re-armed by the next arm_timer
  const std::uint64_t now = coarse_milliseconds();
  if (now < deadline_) {
    // Re-armed since this expiry was scheduled: wait for the rest, at least a millisecond.
    schedule_expiry(deadline_ - now);
    return;
  }
  deadline_ = no_deadline;
  SESSION_LOG(WARN, "timeout, cancel all operation and close.");
  // Indexed by Timer_Purpose, so the order must follow its values: command, write, data.
  static constexpr std::uint32_t reasons[] = {close_reason::wait_command_timeout, close_reason::write_timeout,
                                              close_reason::wait_data_timeout};
  close(reasons[purpose_], session_error::timeout);
}

// Ends the connection and prepares the handler for the next one. The streams go before the
// descriptor is closed, as the system may give the same number to a new connection at once.
// closed() turns true only when the handle is cleared further down.
void P2P_Session_Handler::close(std::uint32_t reason, std::uint32_t error_code) {
  if (closed()) return;
  stop_expiry();
  // Destroying the streams ends their outstanding operations, which still complete (with
  // ECANCELED) and only update the counters.
  reader_.reset();
  writer_.reset();
  ::close(handle());
  cache_.cancel_request(read_request_);
  cache_reading_ = false;
  release_send_chain();
  release_data_chain();
  SESSION_LOG(DEBUG, "cancel request. size=" << requests_.size());
  requests_.clear();
  release_responds();
  handle(ACE_INVALID_HANDLE);
  file_ = -1;
  file_size_ = 0;
  read_request_.file = -1;
  // The first cause wins: a file_not_found recorded at the handshake is not replaced when the peer
  // later disconnects.
  if (lifetime_.close_reason == 0) {
    lifetime_.close_reason = reason;
    lifetime_.error_code = error_code;
  }
  in_flight_ = false;
  // The record is completed before the owner is told. Telling the owner comes last, since the
  // handler may be opened again from then on.
  update_life_time();
  note_drained();
}

// A clock that went backwards gives 0 instead of a wrapped difference. The field holds 32 bits of
// milliseconds, about 49 days.
const Session_Stat_Record& P2P_Session_Handler::update_life_time() {
  const std::uint64_t now = config_.clock();
  if (now < start_) {
    SESSION_LOG(WARN, "gettimeofday() invalid.");
    lifetime_.life_time = 0;
  } else {
    lifetime_.life_time = static_cast<std::uint32_t>(now - start_);
  }
  return lifetime_;
}

std::uint64_t P2P_Session_Handler::coarse_milliseconds() {
  // A few milliseconds of resolution are plenty for a time-out of seconds, and this clock is
  // read several times per command.
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

// There is one deadline for the whole session: each arming replaces the previous purpose and time.
void P2P_Session_Handler::arm_timer(Timer_Purpose purpose) {
  purpose_ = purpose;
  deadline_ = coarse_milliseconds() + timeout_ms_;
  // The loop's timer is scheduled only when none is pending; a pending one that fires before
  // the deadline is scheduled again for the rest (handle_time_out).
  if (timer_ == -1) schedule_expiry(timeout_ms_);
}

// Leaves the loop's timer pending; if it fires before the next arming, it finds no deadline and
// does nothing.
void P2P_Session_Handler::cancel_timer() { deadline_ = no_deadline; }

// Splits the time into seconds and microseconds, so 2500 ms becomes 2 s and 500000 us. A handler
// without a proactor of its own uses the process-wide one.
void P2P_Session_Handler::schedule_expiry(std::uint64_t ms) {
  proactor::Proactor* loop = proactor() ? proactor() : proactor::Proactor::instance();
  timer_ = loop->schedule_timer(*this, nullptr, ACE_Time_Value(static_cast<time_t>(ms / 1000),
                                                                static_cast<suseconds_t>(ms % 1000 * 1000)));
}

// Must run before the handler goes away, because the loop holds a reference to it while the timer
// is pending.
void P2P_Session_Handler::stop_expiry() {
  deadline_ = no_deadline;
  if (timer_ == -1) return;
  proactor::Proactor* loop = proactor() ? proactor() : proactor::Proactor::instance();
  loop->cancel_timer(timer_);
  timer_ = -1;
}

// Unlinks the chained file data before releasing it, so the send block never points at freed
// blocks, then rewinds the block for the next encoding.
void P2P_Session_Handler::release_send_chain() {
  if (ACE_Message_Block* chain = send_block_.cont()) {
    send_block_.cont(nullptr);
    chain->release();
  }
  send_block_.reset();
}

// The byte count is reset with the chain; the two must agree, or the next ask would start at the
// wrong position.
void P2P_Session_Handler::release_data_chain() {
  if (ACE_Message_Block* chain = data_chain_.cont()) {
    data_chain_.cont(nullptr);
    chain->release();
  }
  gathered_ = 0;
}

// Hands back every queued response, including the front one whose write may have begun: its bytes
// were already encoded into the send block.
void P2P_Session_Handler::release_responds() {
  SESSION_LOG(DEBUG, "release responds. size=" << responses_.size());
  for (P2P_Command* response : responses_) factory_.release_command(response);
  responses_.clear();
}

// The field is named by a member pointer, so both records always move together. The counters are
// 32 bits wide and wrap, for bytes after 4 GiB.
void P2P_Session_Handler::count(std::uint32_t Session_Stat_Record::*field, std::uint64_t n) {
  period_.*field += static_cast<std::uint32_t>(n);
  lifetime_.*field += static_cast<std::uint32_t>(n);
}
