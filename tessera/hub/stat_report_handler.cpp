/*
 * Moves queued message chains to the server over a connection that exists only while there is
 * something to send. put and put_source fill the queue and start a connect; open begins the first
 * write, and each write completion starts the next until take_oldest finds nothing and the
 * connection is closed. After a failed connect or a lost connection, schedule_reconnect sets a
 * timer that connects again if work is left. Each read and write carries the id of its connection,
 * so completions that arrive after a close only free their buffers.
 */
#include "tessera/hub/stat_report_handler.h"

#include "platform/proactor/proactor.h"
#include "tessera/core/seed_host_app.h"
#include "tessera/hub/stat_report_connector.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// The network's statistics server; a setting, since it belongs to the network the server joins.
constexpr const char* default_server_host = "stat.quma.invalid";

std::unique_ptr<Stat_Report_Handler> the_instance;

// The id travels through the proactor as an opaque pointer value; here it is only compared, never
// dereferenced.
const void* act_of(std::uintptr_t connection) { return reinterpret_cast<const void*>(connection); }

}  // namespace

Stat_Report_Handler::Stat_Report_Handler(const std::string& host, std::uint16_t port, proactor::Proactor* proactor,
                                         const ACE_Time_Value& reconnect_delay, proactor::Host_Resolver::Lookup lookup)
    : Service_Handler(proactor ? proactor : proactor::Proactor::instance()), reconnect_delay_(reconnect_delay) {
  // The parameter may be null. The base was given the fallback instance, so the connector is made
  // with the base's proactor.
  connector_ = std::make_unique<Stat_Report_Connector>(this, host, port, this->proactor(), std::move(lookup));
}

Stat_Report_Handler::~Stat_Report_Handler() {
  if (reconnect_timer_ != -1) this->proactor()->cancel_timer(reconnect_timer_);
  // The connector keeps a reference to this handler, so it goes while the handler is still whole.
  connector_.reset();
  close();
  // The loop delivers nothing to a destroyed handler, so what pending operations still hold is
  // freed here.
  for (ACE_Message_Block* block : outstanding_) block->release();
}

Stat_Report_Handler* Stat_Report_Handler::create_instance(SeedHostApp& app, proactor::Proactor* proactor) {
  // Later calls return the existing handler and ignore their arguments.
  if (!the_instance) {
    const Server server = server_of(app);
    the_instance = std::make_unique<Stat_Report_Handler>(server.host, server.port, proactor);
  }
  return the_instance.get();
}

Stat_Report_Handler* Stat_Report_Handler::instance() { return the_instance.get(); }

void Stat_Report_Handler::destroy_instance() { the_instance.reset(); }

Stat_Report_Handler::Server Stat_Report_Handler::server_of(SeedHostApp& app) {
  return {app.get_string("seedhost.stat.server.ip", default_server_host),
          static_cast<std::uint16_t>(app.get_int_in("seedhost.stat.server.port", default_port, 1, 65535))};
}

int Stat_Report_Handler::put(ACE_Message_Block* message) {
  KX_ASSERT(message != nullptr);
  Message owned(message);
  // The size is tested before the message is added, so the last one accepted may carry the queue
  // past the mark: with 524,287 bytes held, a message of any size still goes in. A refused chain
  // is freed by `owned`.
  if (queued_bytes_ >= water_mark) return -1;
  // Counts allocated sizes over the whole chain. take_oldest subtracts the same sum, so a chain
  // must not be changed while it is queued.
  queued_bytes_ += owned->total_size();
  queue_.push_back(std::move(owned));
  // An open connection picks the message up when its current write ends, and one being made does
  // so in open. A pending reconnect timer does not hold this back: a new message tries at once.
  if (!connection_open() && !connector_->connecting()) connect();
  return 0;
}

void Stat_Report_Handler::put_source(std::unique_ptr<Stat_Message_Source> source) {
  if (source_) {
    KX_LOG_WARN(class_logger(), "a newer report of published files replaces one with " << source_->remaining()
                                                                                     << " files not sent yet");
  }
  // Messages of the replaced report that are already encoded stay in the queue, ahead of the new
  // ones.
  source_ = std::move(source);
  refill();
  if (!connection_open() && !connector_->connecting() && has_work()) connect();
}

void Stat_Report_Handler::connect() {
  if (connector_->connect() != 0) {
    KX_LOG_WARN(class_logger(), "connect failed, errno=" << errno);
    error_step();
  }
}

void Stat_Report_Handler::handle_connect(const proactor::Connect_Result& result) {
  if (result.success()) return;
  KX_LOG_WARN(class_logger(), "connect failed, errno=" << result.error());
  error_step();
}

// Giving up one message per failed connect bounds the retries: with three messages queued and no
// report pending, the third failure empties the queue and schedule_reconnect sets no further
// timer.
void Stat_Report_Handler::error_step() {
  KX_LOG_WARN(class_logger(), "an error occured. mb=" << static_cast<const void*>(nullptr));
  if (Message oldest = take_oldest()) {
    KX_LOG_DEBUG(class_logger(), "drop a stat. mb.length=" << oldest->total_length());
  }
  schedule_reconnect();
}

void Stat_Report_Handler::open(ACE_HANDLE new_handle, ACE_Message_Block&) {
  KX_LOG_DEBUG(class_logger(), "open. new_handler=" << new_handle);
  handle(new_handle);
  // Ids start at 1, as 0 stands for no connection. A fresh id makes completions of earlier
  // connections fail is_current.
  connection_ = ++connections_made_;
  reader_ = std::make_unique<proactor::Asynch_Read_Stream>();
  writer_ = std::make_unique<proactor::Asynch_Write_Stream>();
  auto* probe = new ACE_Message_Block(1);
  // The read is started last, so after any failure here none is pending and the probe can be
  // released at once.
  if (reader_->open(*this, new_handle) != 0 || writer_->open(*this, new_handle) != 0 ||
      reader_->read(*probe, 1, act_of(connection_)) != 0) {
    KX_LOG_WARN(class_logger(), "cannot use the new connection, errno=" << errno);
    probe->release();
    close();
    schedule_reconnect();
    return;
  }
  // From here the probe belongs to the started read, until handle_read_stream or the destructor
  // releases it.
  outstanding_.push_back(probe);
  start_write(nullptr);
}

// A null message means the next one from the queue. A given one is the rest of a chain partly
// sent, and goes first so that nothing comes between a header and its body.
void Stat_Report_Handler::start_write(Message message) {
  KX_ASSERT(handle() != ACE_INVALID_HANDLE);
  KX_LOG_DEBUG(class_logger(), "start write. mb=" << static_cast<const void*>(message.get()));
  if (!message) message = take_oldest();
  if (!message) {
    KX_LOG_INFO(class_logger(), "all data send complete.");
    close();
    return;
  }
  if (!write_first_block(std::move(message))) {
    KX_LOG_WARN(class_logger(), "write submit failed, errno=" << errno);
    close();
    // The message that could not be submitted is already freed. The others are tried on a new
    // connection without the delay, and each such failure uses up one message, so this ends.
    if (has_work()) connect();
  }
}

// On success the chain passes to outstanding_ until handle_write_stream takes it back; on failure
// `message` still owns it and frees it on return.
bool Stat_Report_Handler::write_first_block(Message message) {
  ACE_Message_Block* block = message.get();
  if (writer_->write(*block, block->length(), act_of(connection_)) != 0) return false;
  outstanding_.push_back(message.release());
  return true;
}

// For a 16-byte header chained to a 100-byte body, the first completion leaves the header block
// empty and the body is written next. If only 60 bytes of the body go out, the remaining 40 are
// submitted again; after them the next queued message follows. This counts on the completion
// having moved the block's read pointer past the bytes sent.
void Stat_Report_Handler::handle_write_stream(const proactor::Write_Stream_Result& result) {
  KX_LOG_DEBUG(class_logger(), "write complete. [" << result.bytes_transferred() << " / " << result.bytes_to_write()
                                                   << "] errno=" << result.error());
  Message message(&result.message_block());
  forget(message.get());
  if (!is_current(result.act())) return;  // a write of a connection closed since: only its buffers are freed
  if (!result.success()) {
    KX_LOG_WARN(class_logger(), "write failed. errno=" << result.error());
    // The message is lost; the rest go on a new connection rather than wait for this one's
    // read to notice the failure.
    close();
    schedule_reconnect();
    return;
  }
  if (message->length() > 0) {
    if (!write_first_block(std::move(message))) {
      KX_LOG_WARN(class_logger(), "write submit failed, errno=" << errno);
      close();
      schedule_reconnect();
    }
    return;
  }
  if (ACE_Message_Block* rest = message->cont()) {
    KX_LOG_INFO(class_logger(), "part stat send complete.");
    // Releasing a block releases its continuation too, so the body is unlinked before the header
    // is freed.
    message->cont(nullptr);
    message.reset();
    start_write(Message(rest));
    return;
  }
  KX_LOG_INFO(class_logger(), "stat send complete.");
  message.reset();
  start_write(nullptr);
}

void Stat_Report_Handler::handle_read_stream(const proactor::Read_Stream_Result& result) {
  ACE_Message_Block* probe = &result.message_block();
  forget(probe);
  probe->release();
  if (!is_current(result.act())) return;
  KX_LOG_INFO(class_logger(), "remote close connection. errno=" << result.error());
  // A message still being written is not queued again: once the connection is closed its
  // completion is stale and only frees it.
  close();
  schedule_reconnect();
}

// Does nothing when no connection is open. Clearing connection_ is what turns completions still on
// their way into stale ones.
void Stat_Report_Handler::close() {
  if (handle() == ACE_INVALID_HANDLE) return;
  KX_LOG_DEBUG(class_logger(), "close connection.");
  // Destroying the streams cancels their read and write before the socket goes.
  reader_.reset();
  writer_.reset();
  ::close(handle());
  handle(ACE_INVALID_HANDLE);
  connection_ = 0;
}

void Stat_Report_Handler::schedule_reconnect() {
  if (!has_work()) {
    KX_LOG_DEBUG(class_logger(), "no stat to send. stop reconnect.");
    return;
  }
  KX_LOG_DEBUG(class_logger(), queue_.size() << " stat need send, waiting " << reconnect_delay_.sec()
                                             << " s for reconnect");
  // One timer at a time: a second failure neither adds another nor moves the one that is set.
  if (reconnect_timer_ == -1) reconnect_timer_ = this->proactor()->schedule_timer(*this, nullptr, reconnect_delay_);
}

void Stat_Report_Handler::handle_time_out(const ACE_Time_Value&, const void*) {
  reconnect_timer_ = -1;
  KX_LOG_DEBUG(class_logger(), "timeout, now reconnect.");
  // put may have connected while the timer ran, and the queue may have emptied, so everything is
  // checked again.
  if (!connection_open() && !connector_->connecting() && has_work()) connect();
}

// Stops at 65,536 bytes, well below the 524,288 at which put refuses, and may pass that by one
// message because the size is tested before encoding. A null message marks the end of the report.
void Stat_Report_Handler::refill() {
  while (source_ && queued_bytes_ < refill_mark) {
    Message next(source_->next_message());
    if (!next) {
      source_.reset();
      break;
    }
    queued_bytes_ += next->total_size();
    queue_.push_back(std::move(next));
  }
}

Stat_Report_Handler::Message Stat_Report_Handler::take_oldest() {
  // Refilling before the pop keeps a report going even when the queue has just run empty.
  refill();
  if (queue_.empty()) return nullptr;
  Message oldest = std::move(queue_.front());
  queue_.pop_front();
  queued_bytes_ -= oldest->total_size();
  return oldest;
}

// More than a test: it may encode messages. A report with nothing left to give therefore does not
// count as work.
bool Stat_Report_Handler::has_work() {
  refill();
  return !queue_.empty();
}

bool Stat_Report_Handler::is_current(const void* act) const {
  // Without the test for 0, a null act would match while no connection is open.
  return connection_ != 0 && act == act_of(connection_);
}

void Stat_Report_Handler::forget(ACE_Message_Block* block) {
  auto it = std::find(outstanding_.begin(), outstanding_.end(), block);
  if (it != outstanding_.end()) outstanding_.erase(it);
}
