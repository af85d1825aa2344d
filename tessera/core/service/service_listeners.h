// The publish service's three listeners (advert query, monitor, transfer): opened at start-up
// in that order, closed at shutdown in the reverse order (transfer, monitor, query). A listener
// that cannot be opened never stops the service; the query listener's failure shows in the
// query port status.
#pragma once

#include "platform/logging/log.h"
#include "tessera/core/service/publish_service_parts.h"

#include <memory>

namespace proactor {
class Acceptor_Base;
}  // namespace proactor

class Service_Listeners {
 public:
  Service_Listeners();
  ~Service_Listeners();
  Service_Listeners(const Service_Listeners&) = delete;
  Service_Listeners& operator=(const Service_Listeners&) = delete;

  // Sets the CDN port status to 0 and the query port status to 1 (0 when the query listener
  // fails to open), then opens the three listeners.
  void open(const Publish_Service_Parts& parts, const Publish_Service_Parts::Listener_Context& context);
  void close();

  bool query_open() const { return query_ != nullptr; }
  bool monitor_open() const { return monitor_ != nullptr; }
  bool transfer_open() const { return transfer_ != nullptr; }

 private:
  KX_CLASS_LOGGER("seedhost")

  std::unique_ptr<proactor::Acceptor_Base> query_;
  std::unique_ptr<proactor::Acceptor_Base> monitor_;
  std::unique_ptr<proactor::Acceptor_Base> transfer_;
};
