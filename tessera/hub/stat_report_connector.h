// Stat_Report_Connector: opens the connections of the one Stat_Report_Handler to the statistics
// server, one connect at a time. The server's host name is looked up off the loop thread
// (Host_Connector): while it has no address, a connect waits for the lookup, and one whose name
// does not resolve fails as a refused connect does.
#pragma once

#include "platform/proactor/host_connector.h"

#include <cstdint>
#include <string>

class Stat_Report_Handler;

class Stat_Report_Connector : public proactor::Host_Connector {
 public:
  // lookup empty: the process's shared lookups.
  Stat_Report_Connector(Stat_Report_Handler* report_handler, const std::string& host, std::uint16_t port,
                        proactor::Proactor* proactor, proactor::Host_Resolver::Lookup lookup = {});

  // Starts a connect unless one is under way (0). -1 with errno when none could be started.
  int connect() { return connect_host(); }

 protected:
  // Tells the handler the outcome; the connector base then opens it on the new connection.
  void connect_done(const proactor::Connect_Result& result) override;
  proactor::Service_Handler* make_service_handler() override;

 private:
  Stat_Report_Handler& handler_;
};
