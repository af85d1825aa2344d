// Remote_Server: the asynchronous client of one hub endpoint, one command at a time.
//
// execute() opens a new connection, writes the request frame, reads the response frame (12-byte
// header, then exactly the announced body), closes the connection and dispatches one event:
// RSE::complete with the decoded response, or RSE::io_error with an error code. Everything runs
// on the proactor's loop thread and the event always comes from the loop, never from inside
// execute(). When the event is dispatched the connection is closed and nothing is outstanding,
// so a listener may call execute() again from its handler.
//
// A command that has not ended by its deadline fails with ETIMEDOUT. Nothing the hub sends can
// reach an assertion: a response before the request was sent, a body length of 0 or above
// max_response_body, and a closed connection are failures.
#pragma once

#include "platform/logging/log.h"
#include "platform/proactor/asynch_stream.h"
#include "platform/proactor/handler.h"
#include "platform/proactor/host_resolver.h"
#include "common/nlib/event_dispatcher.h"
#include "common/hub_client/protocol_command.h"

#include <ace/Message_Block.h>
#include <ace/Time_Value.h>

#include <cstdint>
#include <memory>
#include <string>

class Remote_Server_Connector;

class Remote_Server : public proactor::Service_Handler, public NLib::Event_Dispatcher {
 public:
  KX_CLASS_LOGGER("Remote_Server")

  enum Status { STATUS_IDLE = 0, STATUS_CONNECTING = 1, STATUS_READ = 2, STATUS_WRITE = 3, STATUS_ERROR = 4 };

  // The error code of a response that did not decode.
  static constexpr std::uint32_t DECODE_ERROR = 10001;
  // The largest response body accepted; a hub announcing more fails the command with EMSGSIZE.
  static constexpr std::uint32_t max_response_body = 1u << 20;

  // How a response that does not decode is reported. The publish service hands it to its
  // listeners as RSE::complete with DECODE_ERROR and what was decoded; the data transmission
  // service reports it as RSE::io_error with DECODE_ERROR.
  enum class Decode_Failure { complete_event, io_error_event };

  struct Options {
    // Zero: no deadline.
    ACE_Time_Value command_timeout{30};
    Decode_Failure decode_failure = Decode_Failure::complete_event;
    // How the hub's host name is looked up (off the loop thread); empty: the system's.
    proactor::Host_Resolver::Lookup lookup;
  };

  // proactor none: the process-wide one.
  Remote_Server(const std::string& host, std::uint16_t port, Options options,
                proactor::Proactor* proactor = nullptr);
  Remote_Server(const std::string& host, std::uint16_t port);
  ~Remote_Server() override;

  // Starts the command; only when no command is under way (idle()). 0: started, its event will
  // follow. -1: it could not start; its RSE::io_error still follows, from the loop.
  int execute(std::unique_ptr<Protocol_Command> command);

  Status status() const { return status_; }
  // No command under way: nothing outstanding and the state idle or error.
  bool idle() const;

  void open(ACE_HANDLE new_handle, ACE_Message_Block& message_block) override;
  void handle_read_stream(const proactor::Read_Stream_Result& result) override;
  void handle_write_stream(const proactor::Write_Stream_Result& result) override;
  void handle_time_out(const ACE_Time_Value& current_time, const void* act) override;

  // The connector's report of a finished connect; true when this server takes the connection.
  bool connect_completed(const proactor::Connect_Result& result);

 private:
  bool submit_read(ACE_Message_Block& mb, std::size_t target);
  bool submit_write(ACE_Message_Block& mb);
  // Counts a read or write off; false when the command is ending or this completion ended it.
  bool io_completed(bool write, std::size_t done, std::size_t asked, int error);
  void read_header_done();
  void complete_command();
  void end_with_error(std::uint32_t error_code);
  // After a failure: the event once nothing is outstanding any more.
  void finish_if_drained();
  void dispatch(NLib::GID id, std::uint32_t error_code, Protocol_Command* response);
  void close_connection();
  void cancel_deadline();
  proactor::Proactor& loop();

  Options options_;
  std::unique_ptr<Remote_Server_Connector> connector_;
  proactor::Asynch_Read_Stream read_stream_;
  proactor::Asynch_Write_Stream write_stream_;
  Status status_ = STATUS_IDLE;
  std::unique_ptr<Protocol_Command> cmd_;
  ACE_Message_Block req_header_mb_;
  ACE_Message_Block req_body_mb_;
  ACE_Message_Block resp_header_mb_;
  ACE_Message_Block resp_body_mb_;
  std::uint32_t resp_body_len_ = 0;
  std::uint32_t pending_io_count_ = 0;  // reads and writes submitted and not yet completed
  bool ending_ = false;                 // a failure is being drained
  std::uint32_t deferred_error_ = 0;    // its error code, dispatched once drained
  long deadline_timer_ = -1;
};
