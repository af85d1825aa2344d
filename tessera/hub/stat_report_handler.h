// Stat_Report_Handler: delivers encoded statistics messages to the statistics server. It queues
// them, opens a connection when none is open, writes the queue in order and closes the
// connection once the queue is empty. Nothing is read from the server: any data, end of stream
// or error on the connection's one-byte read counts as the server closing it.
//
// An open connection always has one write in flight: the connection is opened for waiting
// messages and closed when none is left. Event-loop thread only (no locks). Loss is bounded and logged: a failed connect drops the
// oldest queued message and retries after the reconnect delay while messages wait; a failed
// write loses that message; a queue holding 512 KiB or more refuses new messages. A long report
// (a Stat_Message_Source) is encoded as the queue drains and never fills it.
#pragma once

#include "platform/logging/log.h"
#include "platform/proactor/asynch_stream.h"
#include "platform/proactor/handler.h"
#include "platform/proactor/host_resolver.h"
#include "tessera/hub/stat_message_source.h"

#include <ace/INET_Addr.h>
#include <ace/Message_Block.h>
#include <ace/Time_Value.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace proactor {
class Proactor;
}
class SeedHostApp;
class Stat_Report_Connector;

class Stat_Report_Handler : public proactor::Service_Handler {
 public:
  // The queue refuses a message while the buffers it holds take this many bytes or more.
  static constexpr std::size_t water_mark = 0x80000;
  // A pending report is encoded into the queue only while it holds less than this, so that
  // other messages always find room behind it.
  static constexpr std::size_t refill_mark = 0x10000;
  static constexpr int default_port = 18995;

  // The statistics server's host name or dotted address and port. lookup empty: the process's
  // shared lookups.
  Stat_Report_Handler(const std::string& host, std::uint16_t port, proactor::Proactor* proactor,
                      const ACE_Time_Value& reconnect_delay = ACE_Time_Value(5),
                      proactor::Host_Resolver::Lookup lookup = {});
  ~Stat_Report_Handler() override;

  // The process-wide handler, made by start-up on the service thread from the settings
  // `seedhost.stat.server.ip` and `seedhost.stat.server.port`.
  static Stat_Report_Handler* create_instance(SeedHostApp& app, proactor::Proactor* proactor = nullptr);
  static Stat_Report_Handler* instance();
  static void destroy_instance();
  // The statistics server from the settings: its host (looked up when a connection is wanted,
  // off the loop thread) and port.
  struct Server {
    std::string host;
    std::uint16_t port;
  };
  static Server server_of(SeedHostApp& app);

  // Takes the message (a header block chained to its body block) in any case: 0 queued, -1
  // refused and dropped because the queue is full.
  int put(ACE_Message_Block* message);
  // Sends `source`'s messages as the queue drains. A report still pending is replaced (logged),
  // since the newer one lists the current files.
  void put_source(std::unique_ptr<Stat_Message_Source> source);

  void open(ACE_HANDLE new_handle, ACE_Message_Block& message_block) override;
  void handle_read_stream(const proactor::Read_Stream_Result& result) override;
  void handle_write_stream(const proactor::Write_Stream_Result& result) override;
  // The outcome of a connect, told by the connector before it opens the connection.
  void handle_connect(const proactor::Connect_Result& result) override;
  // The reconnect timer.
  void handle_time_out(const ACE_Time_Value& current_time, const void* act) override;

  std::size_t queued_messages() const { return queue_.size(); }
  std::size_t queued_bytes() const { return queued_bytes_; }
  bool has_pending_report() const { return source_ != nullptr; }
  bool connection_open() const { return handle() != ACE_INVALID_HANDLE; }

 private:
  KX_CLASS_LOGGER("Stat_Report_Handler")

  struct Release {
    void operator()(ACE_Message_Block* mb) const { mb->release(); }
  };
  using Message = std::unique_ptr<ACE_Message_Block, Release>;

  void connect();
  void start_write(Message message);
  // Writes the bytes of the chain's first block.
  bool write_first_block(Message message);
  void error_step();
  void close();
  void schedule_reconnect();
  // Encodes messages of the pending report while the queue has room for them.
  void refill();
  Message take_oldest();
  bool has_work();
  // Whether a completion's act names the connection open now.
  bool is_current(const void* act) const;
  // A block a pending operation works on leaves this handler's keeping.
  void forget(ACE_Message_Block* block);

  std::unique_ptr<Stat_Report_Connector> connector_;
  ACE_Time_Value reconnect_delay_;
  std::deque<Message> queue_;
  std::size_t queued_bytes_ = 0;                 // allocated sizes of the queued chains
  std::unique_ptr<Stat_Message_Source> source_;  // the report being encoded as the queue drains
  std::unique_ptr<proactor::Asynch_Read_Stream> reader_;
  std::unique_ptr<proactor::Asynch_Write_Stream> writer_;
  std::uintptr_t connection_ = 0;                // id of the open connection; 0 when none
  std::uintptr_t connections_made_ = 0;
  long reconnect_timer_ = -1;
  // Blocks that started reads and writes work on until they complete, freed at destruction
  // when the loop will not deliver those completions any more.
  std::vector<ACE_Message_Block*> outstanding_;
};
