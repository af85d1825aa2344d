// The publish service's run on the service thread: start-up in its fixed order while it
// reports start progress (check points 1 to 26), the event loop, and shutdown in its order.
// The components come from the process's Publish_Service_Parts.
#pragma once

#include "platform/logging/log.h"
#include "tessera/core/service/publish_service_parts.h"
#include "tessera/core/service/service_listeners.h"
#include "tessera/core/service/started_worker.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class Periodic_Task_Manager;
class Report_Server_Address;
class SeedHostApp;
class TimeUpdateHandler;

namespace proactor {
class Handler;
class Proactor;
}  // namespace proactor

class Publish_Service {
 public:
  Publish_Service(Publish_Service_Parts& parts, SeedHostApp& app, proactor::Proactor& loop);
  // Ends what a failed start-up left started.
  ~Publish_Service();
  Publish_Service(const Publish_Service&) = delete;
  Publish_Service& operator=(const Publish_Service&) = delete;

  // Start-up from the control-handler registration on (the working directory and logging are
  // set). False when it failed: the stopped state has then been reported.
  bool start_up();
  // Runs the event loop until something stops the service.
  void run();
  // Shutdown, ending with the stopped state. False when a report failed on the way.
  bool shut_down();

 private:
  // Reports start progress (or, during shutdown, stop progress) with each check point in turn;
  // on a failed report the service ends with the error (terminate_service) and false.
  bool progress(std::uint32_t state, std::initializer_list<std::uint32_t> check_points);
  bool fail(std::uint32_t code);

  void load_seed_files();
  void load_forbid_filelist();
  void end_workers();

  Publish_Service_Parts& parts_;
  SeedHostApp& app_;
  proactor::Proactor& loop_;

  Started_Worker cid_down_times_{"CIDDownTimesHandler"};
  Started_Worker report_server_{"ReportSvrThread"};
  Started_Worker transfer_handoff_{"SendfilecReqSvrThread"};
  Started_Worker pub_dir_monitor_{"MonitorPubDirThread"};
  Started_Worker file_list_updater_{"FileListUpdater"};
  Started_Worker reachability_check_{"CheckFireWall"};

  std::unique_ptr<TimeUpdateHandler> clock_;
  std::vector<std::unique_ptr<proactor::Handler>> timers_;  // the components' timers
  std::unique_ptr<Report_Server_Address> report_address_;
  Service_Listeners listeners_;
  std::unique_ptr<Periodic_Task_Manager> periodic_tasks_;
  bool referral_stats_up_ = false;
  bool resource_report_up_ = false;
  bool gid_singletons_up_ = false;
  bool facade_up_ = false;
};

// The service's main function, run by the dispatcher on the service thread.
void ServiceMain(int argc, char** argv);
