/*
 * Ties one long-lived handler to the connector base: each connect outcome is passed to that
 * handler, and the same handler, not a new one, is what the base opens on the connection.
 */
#include "tessera/hub/stat_report_connector.h"

#include "platform/logging/log.h"
#include "tessera/hub/stat_report_handler.h"

namespace {

// Used in the initializer list, so the pointer is checked before the reference member binds to it.
Stat_Report_Handler& checked(Stat_Report_Handler* handler) {
  KX_ASSERT(handler != nullptr);
  return *handler;
}

}  // namespace

Stat_Report_Connector::Stat_Report_Connector(Stat_Report_Handler* report_handler, const std::string& host,
                                             std::uint16_t port, proactor::Proactor* proactor,
                                             proactor::Host_Resolver::Lookup lookup)
    : Host_Connector(host, port, proactor, std::move(lookup)), handler_(checked(report_handler)) {}

void Stat_Report_Connector::connect_done(const proactor::Connect_Result& result) { handler_.handle_connect(result); }

proactor::Service_Handler* Stat_Report_Connector::make_service_handler() { return &handler_; }
