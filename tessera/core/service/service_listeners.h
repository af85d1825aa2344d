// The publish service's three listeners (advert query, monitor, transfer): opened at start-up
// with the service's addresses and options, closed at shutdown (transfer, monitor, query).
// A listener that cannot be opened never stops the service: the query listener's failure
// shows in the query port status, the others are logged.
#pragma once

#include "platform/logging/log.h"
#include "tessera/core/service/publish_service_parts.h"

#include <memory>
#include <string>

class SeedHostApp;

namespace proactor {
class Acceptor_Base;
class Proactor;
}  // namespace proactor

class Service_Listeners {
 public:
  // Settings of the main configuration read here.
  static constexpr const char* monitor_bind_ip_key = "seedhost.monitor.bind.ip";
  static constexpr const char* monitor_bind_ip_default = "127.0.0.1";

  Service_Listeners();
  ~Service_Listeners();
  Service_Listeners(const Service_Listeners&) = delete;
  Service_Listeners& operator=(const Service_Listeners&) = delete;

  // Sets the CDN port status to 0 and the query port status to 1 (0 when the query listener
  // fails), then opens the three that the parts provide on `loop`:
  //   query     all addresses, the upload port + 1, backlog 0x7FFFFFFF, 5 accepts posted
  //   monitor   `seedhost.monitor.bind.ip` (127.0.0.1), port 7352, backlog 5
  //   transfer  all addresses, `transfer_listener.port`, backlog 5
  // each with remote and local addresses passed to its sessions, address reuse, no validation
  // and accepts re-issued.
  void open(const Publish_Service_Parts& parts, const SeedHostApp& app, proactor::Proactor& loop);
  void close();

  bool query_open() const { return query_ != nullptr; }
  bool monitor_open() const { return monitor_ != nullptr; }
  bool transfer_open() const { return transfer_ != nullptr; }

 private:
  KX_CLASS_LOGGER("seedhost")

  // Opens a listener's acceptor (on all addresses when ip is empty); null when the build has no
  // such listener or it did not open.
  std::unique_ptr<proactor::Acceptor_Base> open_one(const Publish_Service_Parts::Acceptor_Factory& factory,
                                                    const char* what, proactor::Proactor& loop, unsigned short port,
                                                    const std::string& ip, int backlog, int initial_accepts);

  std::unique_ptr<proactor::Acceptor_Base> query_;
  std::unique_ptr<proactor::Acceptor_Base> monitor_;
  std::unique_ptr<proactor::Acceptor_Base> transfer_;
};
