// CMonitorCmdHandler: the console's command worker. The windows post Requests; the worker
// serves them one at a time in posting order and fires each completion with 0 (success) or 1
// (failure), on the worker thread.
//
// Request ids and their parameters (protocol_cmd_ostream layout):
//   0 start the daemon service            none
//   1 stop the daemon service             none
//   3 advert configuration (133/134)      u8 is_default; when 0: u32 count, count x (u8 is_dir,
//                                         string path); then strings buffer, pause, running, text
//   4 file operation (135/136)            u8 operation; u32 count; count x (u8 is_dir, string path)
//   5 trusted domains (137/138)           none: the entries come from the settings store
//   6 IP filter (139/140)                 none: the entries come from the settings store
//   7 test the monitor port               none
//   8 seed information (131/132)          u8 is_get_all; when 0: u8 is_dir, string path
//   9 probe the upload and advert ports   none
// Every monitor request has a connection of its own to the publish service's monitor endpoint,
// read from ../conf/seedhost.conf by the service's own rule (Monitor_Endpoint) when the worker
// is made and again when its thread starts: 127.0.0.1:7352 unless the settings move it.
//
// Stopping the worker lets a running request finish, cut short: its exchange with the publish
// service fails at once (its connection is shut down), and a service start or stop it waits
// for ends at the next poll, failed.
#pragma once

#include "common/config/monitor_endpoint.h"
#include "lookout/core/do_cmd_thread.h"
#include "lookout/core/service_control.h"
#include "platform/logging/log.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

class C2SCommand;
class CmdGetSeedResp;

class CMonitorCmdHandler : public CDoCmdThread {
 public:
  KX_CLASS_LOGGER("CMonitorCmdHandler")

  // Largest seed-information answer taken: far above any catalogue's, and never allocated on
  // a length alone beyond it.
  static constexpr std::uint32_t k_max_seed_answer = 256u * 1024 * 1024;
  // Largest answer of the other requests (a result code).
  static constexpr std::uint32_t k_max_result_answer = 64 * 1024;

  // Receives a decoded seed-information answer whose result is 0 (the seed-file manager).
  using Seed_Info_Consumer = std::function<void(CmdGetSeedResp&)>;

  // Connect, send and every read each wait up to `timeout_seconds`.
  explicit CMonitorCmdHandler(int timeout_seconds = 20, std::string daemon_service = "QUMADaemonService");
  ~CMonitorCmdHandler() override;

  // Set before the worker starts.
  void set_seed_info_consumer(Seed_Info_Consumer consumer) { seed_info_consumer_ = std::move(consumer); }

  // Where the monitor requests go; any thread.
  Monitor_Endpoint monitor_endpoint() const;
  std::uint16_t monitor_port() const { return monitor_endpoint().port; }

 protected:
  void run() override;
  void handle_request(Request& request) override;

 private:
  bool HandleStartServerCmd(const ParamBuffer& param);
  bool HandleStopServerCmd(const ParamBuffer& param);
  bool HandleConfigAdvCmd(const ParamBuffer& param);
  bool HandleFileOpCmd(const ParamBuffer& param);
  bool HandleConfigAuthDomain(const ParamBuffer& param);
  bool HandleConfigIPFilter(const ParamBuffer& param);
  bool HandleUpdateServerInfo(const ParamBuffer& param);
  bool HandleSyncSeedFileInfo(const ParamBuffer& param);
  bool HandleUpdatePortInfo(const ParamBuffer& param);

  // Sends `request` and decodes its answer into `response`; `response_read` tells whether an
  // answer arrived and decoded. False for a frame above the service's limit (not sent), an
  // unreachable service, or a failed send, read or decode.
  bool exchange(const C2SCommand& request, C2SCommand& response, std::uint32_t max_answer);
  // Connects to `ip`:`port` and closes again; true when it was accepted.
  bool probe(const std::string& ip, std::uint16_t port, int& error);
  void log_connect_failure(const Monitor_Endpoint& endpoint, int error) const;
  // The INFO line of an exchange that failed because the worker stops.
  void log_if_cut(const C2SCommand& request) const;
  void load_monitor_endpoint();
  // The wait between the polls of a service start or stop: it ends the poll when the worker is
  // asked to stop.
  Poll_Wait stop_aware_wait();

  const int timeout_seconds_;
  const std::string daemon_service_;
  mutable std::mutex endpoint_lock_;
  Monitor_Endpoint endpoint_;  // under endpoint_lock_
  Seed_Info_Consumer seed_info_consumer_;
};
