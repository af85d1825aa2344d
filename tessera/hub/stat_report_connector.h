// Stat_Report_Connector: opens the connections of the one Stat_Report_Handler to the statistics
// server, one connect at a time.
#pragma once

#include "platform/proactor/asynch_connect.h"

#include <ace/INET_Addr.h>

class Stat_Report_Handler;

class Stat_Report_Connector : public proactor::Connector_Base {
 public:
  // `server` unset (the any address) means the server's host did not resolve: every connect then
  // fails to start.
  Stat_Report_Connector(Stat_Report_Handler* report_handler, const ACE_INET_Addr& server);

  // Starts a connect unless one is under way (0). -1 with errno when none could be started.
  int connect();
  bool connecting() const { return connecting_; }

  // Tells the handler the outcome, then opens it on the new connection when there is one.
  void handle_connect(const proactor::Connect_Result& result) override;

 protected:
  proactor::Service_Handler* make_service_handler() override;

 private:
  Stat_Report_Handler& handler_;
  ACE_INET_Addr server_;
  bool connecting_ = false;
};
