// ReportSvrThread: the worker that reports the loaded files to the network's report server at
// its interval, one connection and one `report_quma_rc_cmd` per packet of at most 1000 files.
// Each round takes the server's address anew, waiting for its name's lookup on this thread (a
// stop request ends the wait); a round without an address sends nothing.
#pragma once

#include "platform/logging/log.h"
#include "tessera/core/kx_thread.h"
#include "tessera/core/report_server_address.h"
#include "tessera/hub/report_file_source.h"

#include <cstddef>
#include <cstdint>
#include <string>

class ReportSvrThread : public KXThread {
 public:
  static constexpr std::size_t packet_files = 1000;
  static constexpr int default_io_timeout_seconds = 10;

  // The process-wide thread: made on the first call; every later call returns the same object
  // and ignores its arguments.
  static ReportSvrThread* instance(int interval_seconds, const Report_Server_Address& address, std::uint16_t port,
                                   Report_File_Source& files);
  // Ends the process-wide thread and deletes it. False when its thread would not end in time;
  // the object is then kept, since a running thread's object is never deleted.
  static bool delete_instance();

  // Connecting, sending and receiving each give up after `io_timeout_seconds`.
  ReportSvrThread(int interval_seconds, Report_Server_Address address, std::uint16_t port, Report_File_Source& files,
                  int io_timeout_seconds = default_io_timeout_seconds);

  // One round: every loaded file exactly once, in catalogue order, in packets of 1000, to
  // `address` (dotted IPv4). Each packet is sent once whatever the answer; stops early when the
  // thread is asked to stop.
  void send_seed_list(const std::string& address);

 protected:
  // Reports at once, then whenever the interval has passed, until asked to stop.
  void run() override;

 private:
  KX_CLASS_LOGGER("ReportSvrThread")

  void send_packet(const std::string& address, const Report_Resource* first, std::size_t count);
  void report_round();

  int interval_seconds_;
  Report_Server_Address address_;
  std::uint16_t port_;
  Report_File_Source& files_;
  int io_timeout_seconds_;
};
