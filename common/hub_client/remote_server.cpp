/*
 * Carries out one command at a time over a connection of its own: execute() connects, open() posts
 * the read of the answer's header and then writes the request, and the read completions gather
 * header and body until complete_command() decodes them and dispatches the event. Each submitted
 * operation adds one to pending_io_count_ and its completion takes it off. A failure sets ending_
 * and closes the connection, but its event waits in finish_if_drained() until that count is zero,
 * so no completion of the old command can reach the next one.
 */
#include "common/hub_client/remote_server.h"

#include "platform/proactor/proactor.h"
#include "common/nlib/gid_table.h"
#include "common/hub_client/remote_server_connector.h"
#include "common/hub_client/remote_server_event.h"

#include <ace/OS_NS_unistd.h>

#include <cerrno>

namespace {
// The acts that tell the server's two timers apart.
const char deadline_act = 0;
// Only the addresses of these two are compared; their values play no part.
const char start_failure_act = 0;
}  // namespace

#define RS_LOG(level, text) KX_LOG_##level(class_logger(), "[" << this << "]" << text)

Remote_Server::Remote_Server(const std::string& host, std::uint16_t port, Options options,
                             proactor::Proactor* proactor)
    : proactor::Service_Handler(proactor),
      options_(options),
      req_header_mb_(Protocol_Command::HEADER_LENGTH),
      resp_header_mb_(Protocol_Command::HEADER_LENGTH) {
  RS_LOG(DEBUG, "host=" << host << ",port=" << port);
  connector_ = std::make_unique<Remote_Server_Connector>(host, port, *this, proactor, options_.lookup);
}

Remote_Server::Remote_Server(const std::string& host, std::uint16_t port)
    : Remote_Server(host, port, Options{}) {}

Remote_Server::~Remote_Server() { close_connection(); }

proactor::Proactor& Remote_Server::loop() {
  return proactor() != nullptr ? *proactor() : *proactor::Proactor::instance();
}

// After an error the status alone is not enough: operations already submitted must have come back
// before the blocks and streams can serve another command.
bool Remote_Server::idle() const {
  return pending_io_count_ == 0 && (status_ == STATUS_IDLE || status_ == STATUS_ERROR);
}

// The caller must see idle() first. A return of -1 does not end the matter: the io_error event
// still follows from the loop, so a caller that handles both would count one failure twice.
int Remote_Server::execute(std::unique_ptr<Protocol_Command> command) {
  KX_ASSERT(idle());
  KX_ASSERT(command != nullptr);
  RS_LOG(INFO, "execute command. desc=" << command->name());
  cmd_ = std::move(command);
  status_ = STATUS_CONNECTING;
  if (options_.command_timeout > ACE_Time_Value::zero) {
    deadline_timer_ = loop().schedule_timer(*this, &deadline_act, options_.command_timeout);
  }
  int rc = connector_->connect_server();
  if (rc == 0) {
    ++pending_io_count_;
    return 0;
  }
  // Reported from the loop, like every other outcome, so that no caller meets its own event
  // inside execute().
  int err = errno;
  RS_LOG(WARN, "connect submit failed, err=" << err);
  cancel_deadline();
  status_ = STATUS_ERROR;
  ending_ = true;
  deferred_error_ = static_cast<std::uint32_t>(err);
  loop().schedule_timer(*this, &start_failure_act, ACE_Time_Value::zero);
  // The zero-delay timer counts as a pending operation, which keeps idle() false until
  // handle_time_out() takes it off and dispatches the error.
  ++pending_io_count_;
  return -1;
}

bool Remote_Server::connect_completed(const proactor::Connect_Result& result) {
  KX_ASSERT(pending_io_count_ > 0);
  --pending_io_count_;
  RS_LOG(DEBUG, "connect complete. err=" << result.error());
  // The command was already given up, by the deadline for instance; this completion only brings
  // the count down, and may be the one that lets the event go.
  if (ending_) {
    finish_if_drained();
    return false;
  }
  KX_ASSERT(status_ == STATUS_CONNECTING);
  if (!result.success()) {
    RS_LOG(WARN, "connect failed, err=" << result.error());
    end_with_error(static_cast<std::uint32_t>(result.error()));
    return false;
  }
  return true;
}

void Remote_Server::open(ACE_HANDLE new_handle, ACE_Message_Block&) {
  KX_ASSERT(status_ == STATUS_CONNECTING);
  RS_LOG(DEBUG, "open. new_handler=" << new_handle);
  // Set before the streams are opened, so that close_connection() finds the handle and closes it
  // if either open fails.
  handle(new_handle);
  if (read_stream_.open(*this, new_handle, nullptr, proactor()) != 0 ||
      write_stream_.open(*this, new_handle, nullptr, proactor()) != 0) {
    int err = errno;
    RS_LOG(WARN, "stream open failed, err=" << err);
    end_with_error(static_cast<std::uint32_t>(err));
    return;
  }
  req_header_mb_.reset();
  req_body_mb_.reset();
  resp_header_mb_.reset();
  resp_body_mb_.reset();

  // The answer's header is awaited before anything is written.
  status_ = STATUS_READ;
  if (!submit_read(resp_header_mb_, Protocol_Command::HEADER_LENGTH)) return;

  status_ = STATUS_WRITE;
  // A plain body of 32 bytes becomes 48 when enciphered, so the 16 extra bytes are all used in
  // that case.
  if (req_body_mb_.size(cmd_->body_length() + Protocol_Command::CIPHER_ROOM) != 0) {
    RS_LOG(WARN, "no memory for the request. body_length=" << cmd_->body_length());
    end_with_error(ENOMEM);
    return;
  }
  req_body_mb_.reset();
  if (cmd_->encode(req_header_mb_, req_body_mb_) != 0) {
    RS_LOG(WARN, "encode failed. desc=" << cmd_->name());
    end_with_error(EINVAL);
    return;
  }
  // Chained, the two blocks go out as one write, and total_length() covers both.
  req_header_mb_.cont(&req_body_mb_);
  submit_write(req_header_mb_);
}

// False means that end_with_error() has run and may already have dispatched the event, so callers
// return at once. The target is the block's full length: with 5 of 12 header bytes in, 7 more are
// asked for.
bool Remote_Server::submit_read(ACE_Message_Block& mb, std::size_t target) {
  KX_ASSERT(mb.length() < target);
  std::size_t n = target - mb.length();
  RS_LOG(DEBUG, "start read. [" << n << "]");
  if (handle() == ACE_INVALID_HANDLE || read_stream_.read(mb, n) != 0) {
    // With no handle the read was not attempted and errno says nothing about it, hence EBADF.
    int err = handle() == ACE_INVALID_HANDLE ? EBADF : errno;
    RS_LOG(WARN, "read submit failed, err=" << err);
    end_with_error(static_cast<std::uint32_t>(err));
    return false;
  }
  ++pending_io_count_;
  return true;
}

bool Remote_Server::submit_write(ACE_Message_Block& mb) {
  std::size_t n = mb.total_length();
  KX_ASSERT(n > 0);
  RS_LOG(DEBUG, "start write. mb.len=[" << n << "]");
  if (handle() == ACE_INVALID_HANDLE || write_stream_.write(mb, n) != 0) {
    int err = handle() == ACE_INVALID_HANDLE ? EBADF : errno;
    RS_LOG(WARN, "write submit failed, err=" << err);
    end_with_error(static_cast<std::uint32_t>(err));
    return false;
  }
  ++pending_io_count_;
  return true;
}

// The common gate of both stream completions; on false the caller must do nothing more, as the
// command is ending or has ended.
bool Remote_Server::io_completed(bool write, std::size_t done, std::size_t asked, int error) {
  KX_ASSERT(pending_io_count_ > 0);
  RS_LOG(DEBUG, (write ? "write" : "read") << " complete. [" << done << "/" << asked << "] err=" << error);
  // Counted off before any ending is considered, or finish_if_drained() would still see this
  // operation as pending and hold the event back.
  --pending_io_count_;
  if (ending_) {
    finish_if_drained();
    return false;
  }
  if (error != 0) {
    if (write) {
      RS_LOG(WARN, "write failed. err=" << error);
    } else {
      RS_LOG(INFO, "read failed, err=" << error);
    }
    end_with_error(static_cast<std::uint32_t>(error));
    return false;
  }
  return true;
}

void Remote_Server::handle_write_stream(const proactor::Write_Stream_Result& result) {
  if (!io_completed(true, result.bytes_transferred(), result.bytes_to_write(), result.error())) {
    return;
  }
  // A write may take only part of the chain; what is left is submitted again, and the status stays
  // STATUS_WRITE until nothing remains.
  if (req_header_mb_.total_length() == 0) {
    req_header_mb_.cont(nullptr);
    RS_LOG(INFO, "command send complete.");
    status_ = STATUS_READ;
    return;
  }
  submit_write(req_header_mb_);
}

void Remote_Server::handle_read_stream(const proactor::Read_Stream_Result& result) {
  if (!io_completed(false, result.bytes_transferred(), result.bytes_to_read(), result.error())) {
    return;
  }
  // No bytes and no error mean that the peer closed. The io_error event then carries code 0, even
  // if part of an answer had arrived.
  if (result.bytes_transferred() == 0) {
    RS_LOG(INFO, "remote close connection.");
    end_with_error(0);
    return;
  }
  // A hub answers only what it has read whole; bytes before the request is out are no answer.
  if (status_ != STATUS_READ) {
    RS_LOG(WARN, "response before the request was sent.");
    end_with_error(EPROTO);
    return;
  }
  // The block that was read into tells whether header or body is being gathered.
  if (&result.message_block() == &resp_header_mb_) {
    if (resp_header_mb_.length() < Protocol_Command::HEADER_LENGTH) {
      submit_read(resp_header_mb_, Protocol_Command::HEADER_LENGTH);
    } else {
      read_header_done();
    }
    return;
  }
  if (resp_body_mb_.length() < resp_body_len_) {
    submit_read(resp_body_mb_, resp_body_len_);
  } else {
    complete_command();
  }
}

void Remote_Server::read_header_done() {
  resp_body_len_ = Protocol_Command::body_length_of(resp_header_mb_);
  // Checked before the block is sized, since the length is the peer's word: 0 ends with EPROTO,
  // more than max_response_body with EMSGSIZE.
  if (resp_body_len_ == 0 || resp_body_len_ > max_response_body) {
    RS_LOG(WARN, "bad response body length. len=" << resp_body_len_);
    end_with_error(resp_body_len_ == 0 ? EPROTO : EMSGSIZE);
    return;
  }
  if (resp_body_mb_.size(resp_body_len_) != 0) {
    end_with_error(ENOMEM);
    return;
  }
  resp_body_mb_.reset();
  submit_read(resp_body_mb_, resp_body_len_);
}

// The request is fully written and both reads are back by now, so nothing is pending. Command,
// connection and deadline are cleared before the dispatch, so that a handler finds idle() true.
// The response lives only until this method returns.
void Remote_Server::complete_command() {
  RS_LOG(INFO, "command execute complete.");
  status_ = STATUS_IDLE;
  KX_ASSERT(cmd_ != nullptr);
  std::unique_ptr<Protocol_Command> response = cmd_->create_response();
  KX_ASSERT(response != nullptr);
  std::uint32_t code = response->decode(resp_header_mb_, resp_body_mb_) == 0 ? 0 : DECODE_ERROR;
  if (code != 0) RS_LOG(WARN, "response decode failed. desc=" << response->name());
  cmd_.reset();
  close_connection();
  cancel_deadline();
  // With the other setting a failed decode is still reported as complete, with DECODE_ERROR as its
  // code and the response attached.
  if (code != 0 && options_.decode_failure == Decode_Failure::io_error_event) {
    status_ = STATUS_ERROR;
    dispatch(NLib::RSE::io_error, code, nullptr);
    return;
  }
  dispatch(NLib::RSE::complete, code, response.get());
}

void Remote_Server::end_with_error(std::uint32_t error_code) {
  // The first error is the one reported; a later call while ending only checks whether the count
  // has reached zero.
  if (!ending_) {
    RS_LOG(WARN, "an error occured. error_code=" << error_code);
    status_ = STATUS_ERROR;
    ending_ = true;
    deferred_error_ = error_code;
    close_connection();
    connector_->cancel_connect();
    cancel_deadline();
  }
  finish_if_drained();
}

void Remote_Server::finish_if_drained() {
  if (!ending_ || pending_io_count_ > 0) return;
  // Cleared before the dispatch, since a handler may call execute() and the new command must not
  // start out as ending.
  ending_ = false;
  cmd_.reset();
  dispatch(NLib::RSE::io_error, deferred_error_, nullptr);
}

void Remote_Server::handle_time_out(const ACE_Time_Value&, const void* act) {
  if (act == &start_failure_act) {
    KX_ASSERT(pending_io_count_ > 0);
    --pending_io_count_;
    finish_if_drained();
  } else if (act == &deadline_act) {
    // The timer has fired, so its id is forgotten before end_with_error() reaches
    // cancel_deadline().
    deadline_timer_ = -1;
    RS_LOG(WARN, "command deadline passed. timeout=" << options_.command_timeout.sec() << "s");
    end_with_error(ETIMEDOUT);
  }
}

void Remote_Server::dispatch(NLib::GID id, std::uint32_t error_code, Protocol_Command* response) {
  // The event is a local object, gone once dispatch_event() returns.
  Remote_Server_Event event(id, error_code, response, *this);
  dispatch_event(&event);
}

void Remote_Server::close_connection() {
  req_header_mb_.cont(nullptr);
  if (handle() == ACE_INVALID_HANDLE) return;
  RS_LOG(DEBUG, "close connection.");
  // Cancelled while the descriptor is still open; after the close its number could belong to
  // another file.
  read_stream_.cancel();
  write_stream_.cancel();
  ACE_OS::close(handle());
  // Makes a second call harmless and lets a later submit end with EBADF.
  handle(ACE_INVALID_HANDLE);
}

void Remote_Server::cancel_deadline() {
  // A negative id means that no deadline is running.
  if (deadline_timer_ < 0) return;
  loop().cancel_timer(deadline_timer_);
  deadline_timer_ = -1;
}
