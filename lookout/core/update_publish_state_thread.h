// CUpdatePublishStateThread: follows a publish. About twice a second it asks the publish service
// for its scan progress (GetScanRate 125 / GetScanRateResp 126) on a connection of its own,
// refreshes every file the answer reports finished, passes the numbers to the main window
// (ui_sink) and, once the service reports idle, has every seed record asked for again and ends
// itself. Its owner starts it after each publish or cancel; while it runs a publish is in
// progress.
#pragma once

#include "common/config/monitor_endpoint.h"
#include "lookout/core/thread.h"
#include "lookout/core/ui_sink.h"
#include "platform/logging/log.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CUpdatePublishStateThread : public thread {
 public:
  KX_CLASS_LOGGER("CUpdatePublishStateThread")

  // Where the publish service's monitor listener is, asked at every poll (the console reads it
  // from the service's own settings file).
  using Endpoint_Source = std::function<Monitor_Endpoint()>;
  // Re-reads one finished file's seed record (the seed-file manager's single-file update).
  using Refresh_File = std::function<void(const std::string& path)>;

  // Largest answer taken: a name list of many thousand paths fits many times over, and no
  // length a peer sends is allocated beyond it.
  static constexpr std::uint32_t k_max_answer = 16u * 1024 * 1024;

  // Connect, send and every read each wait up to `timeout_seconds`; `poll_interval` is the
  // wait before each poll.
  CUpdatePublishStateThread(Endpoint_Source endpoint, Refresh_File refresh, int timeout_seconds = 5,
                            std::chrono::milliseconds poll_interval = std::chrono::milliseconds(500));
  ~CUpdatePublishStateThread() override;

  // One exchange with the publish service; false when it is unreachable (service_unreachable
  // then becomes 1, else 0), or the answer fails to arrive, or the console's command factory
  // does not make a GetScanRateResp of it (its WARN lines say why). `progress.last_name` is
  // left empty.
  bool query_scan_state(PublishProgress& progress, std::string& names);

  // The names of a packed name list: u32 count, then per name a u32 byte count and the bytes.
  // None unless the count is above 0 and the list is longer than count x 4 + 4 bytes; an entry
  // running past the end ends the list, the names before it stand.
  static std::vector<std::string> finished_names(std::string_view list);

 protected:
  void run() override;

 private:
  // One poll after the wait: exchange, log, names, progress.
  void poll_once();

  const Endpoint_Source endpoint_;
  const Refresh_File refresh_;
  const int timeout_seconds_;
  const std::chrono::milliseconds poll_interval_;
};
