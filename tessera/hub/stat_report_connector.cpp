#include "tessera/hub/stat_report_connector.h"

#include "platform/logging/log.h"
#include "tessera/hub/stat_report_handler.h"

#include <cerrno>

namespace {

Stat_Report_Handler& checked(Stat_Report_Handler* handler) {
  KX_ASSERT(handler != nullptr);
  return *handler;
}

}  // namespace

Stat_Report_Connector::Stat_Report_Connector(Stat_Report_Handler* report_handler, const ACE_INET_Addr& server)
    : handler_(checked(report_handler)),
      server_(server) {}

int Stat_Report_Connector::connect() {
  if (connecting_) return 0;
  if (server_.is_any()) {
    errno = EADDRNOTAVAIL;
    return -1;
  }
  int result = Connector_Base::connect(server_, ACE_INET_Addr(), 1);
  if (result == 0) connecting_ = true;
  return result;
}

void Stat_Report_Connector::handle_connect(const proactor::Connect_Result& result) {
  connecting_ = false;
  handler_.handle_connect(result);
  Connector_Base::handle_connect(result);
}

proactor::Service_Handler* Stat_Report_Connector::make_service_handler() { return &handler_; }
