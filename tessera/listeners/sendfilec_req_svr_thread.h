// SendfilecReqSvrThread: the worker that carries out the transfer orders queued by the transfer
// listener. Every 40 seconds (the first time at once) it takes every queued order, finds the
// file among the loaded files, completes its ".qcid" record and asks the transfer program
// `hauler` over the admin protocol to send the file to the ordering peer; when `hauler` cannot
// be reached it starts it.
#pragma once

#include "common/socket_cut.h"
#include "platform/logging/log.h"
#include "tessera/core/kx_thread.h"
#include "tessera/listeners/hauler_launcher.h"
#include "tessera/listeners/transfer_file_source.h"
#include "tessera/listeners/transfer_queue.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AdminCmdTransferFileReq;

class SendfilecReqSvrThread : public KXThread {
 public:
  static constexpr const char* default_hauler_ip = "127.0.0.1";
  static constexpr std::uint16_t default_hauler_port = 19010;
  static constexpr std::chrono::seconds batch_interval{40};
  static constexpr int attempts_per_order = 4;
  static constexpr int io_timeout_seconds = 10;
  // After a failed connection, time for a freshly started `hauler` to begin listening.
  static constexpr std::chrono::milliseconds default_retry_pause{1000};

  // The process-wide thread over the process-wide hand-off queue: made on the first call; later
  // calls return it and ignore their argument.
  static SendfilecReqSvrThread* instance(Transfer_File_Source& files);
  // Ends the process-wide thread and deletes it. False when its thread would not end in time;
  // the object is then kept, since a running thread's object is never deleted.
  static bool delete_instance();

  // `launcher` none: the program "hauler" in this program's folder.
  SendfilecReqSvrThread(Transfer_File_Source& files, Transfer_Queue& queue,
                        std::unique_ptr<Hauler_Launcher> launcher = nullptr);
  ~SendfilecReqSvrThread() override;

  // Set before the thread starts. An empty address falls back to 127.0.0.1:19010 at the first
  // order that needs it.
  void set_hauler_ip(const std::string& ip) { hauler_ip_ = ip; }
  void set_hauler_port(std::uint16_t port) { hauler_port_ = port; }
  void set_retry_pause(std::chrono::milliseconds pause) { retry_pause_ = pause; }

  // Asks the thread to end and breaks off a connection to `hauler` that it is waiting on, then
  // waits up to wait_ms for it (KXThread::terminate).
  bool shutdown(std::uint32_t wait_ms = default_terminate_wait_ms);

  // One batch: every queued order, each tried at most four times and then dropped.
  void send_cmd();

  // The path of the first listed file with this size and GCID.
  static std::optional<std::string> find_seed_file(const std::vector<Transfer_Seed_File>& files,
                                                   std::uint64_t file_size, const std::uint8_t* gcid);

 protected:
  void run() override;

 private:
  KX_CLASS_LOGGER("SendfilecReqSvrThread")

  void hand_over(const CFileInfo& order, const std::vector<Transfer_Seed_File>& files,
                 AdminCmdTransferFileReq& request, bool& hauler_started);
  // One request and answer on the connection; true when `hauler` answered.
  bool exchange(int socket, const AdminCmdTransferFileReq& request);
  // Waits up to the I/O time-out for the answer to begin, in short slices: the service's stop
  // only signals the stop event, which a blocking receive would not notice. False on a stop
  // request or when nothing came.
  bool await_answer(int socket);
  void start_hauler(bool& hauler_started);
  bool stop_requested();

  Transfer_File_Source& files_;
  Transfer_Queue& queue_;
  std::unique_ptr<Hauler_Launcher> launcher_;
  std::string hauler_ip_ = default_hauler_ip;
  std::uint16_t hauler_port_ = default_hauler_port;
  std::chrono::milliseconds retry_pause_ = default_retry_pause;

  // Holds the connection in use where shutdown can reach it; cut once shutdown began.
  Socket_Cut socket_cut_;
};
