/*
 * Runs the publish service from its entry point to its stop. ServiceMain prepares the folder and
 * logging, then start_up loads the configuration and the catalogue, starts workers and timers,
 * reports the service as running, and opens the listeners, facade and periodic tasks. run blocks
 * in the event loop, and shut_down takes the parts down, periodic tasks first. Flags record which
 * of the later parts exist. If start_up fails, shut_down is not called and the destructor ends
 * what was started.
 */
#include "tessera/core/service/publish_service.h"

#include "common/service_frame/program_folder.h"
#include "platform/proactor/proactor.h"
#include "platform/service/service_error.h"
#include "platform/service/service_types.h"
#include "tessera/core/admin_svr_conf.h"
#include "common/crash_loader/crash_loader.h"
#include "common/nlib/gid_table.h"
#include "common/periodic/check_services_task.h"
#include "common/periodic/periodic_task_manager.h"
#include "common/program_version.h"
#include "tessera/core/seed_host_app.h"
#include "tessera/core/report_server_address.h"
#include "tessera/core/service/application_facade.h"
#include "tessera/core/service/pipe_result_handler.h"
#include "tessera/core/service/publish_service_parts.h"
#include "tessera/core/service/service_status.h"
#include "tessera/core/service/time_update_handler.h"
#include "tessera/core/service/upload_globals.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits.h>

using namespace publish_service;

namespace {

// The logger is fetched on first use, which in ServiceMain comes after logging has been
// configured.
log4cplus::Logger& publish_service_logger() {
  static log4cplus::Logger seedhost = kxlog::get("seedhost");
  return seedhost;
}

// Every connection of the listeners takes a descriptor, as do the catalogue's files, records
// and databases: the service takes all the system lets it have, so that connections alone do
// not exhaust it (the listeners cap their connections below it).
void raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  if (limit.rlim_cur < limit.rlim_max) {
    const rlim_t was = limit.rlim_cur;
    // The soft limit goes up to the hard limit, which needs no special rights. With 1024 soft and
    // 4096 hard, it becomes 4096. A failure leaves the old limit and start-up goes on.
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
      KX_LOG_WARN(publish_service_logger(), "cannot raise the descriptor limit from " << was << ": " << std::strerror(errno));
      return;
    }
  }
  KX_LOG_INFO(publish_service_logger(), "descriptor limit " << limit.rlim_cur);
}

// A worker slot's thread, started.
template <class Part, class... Args>
void start_worker(Started_Worker& worker, const Part& part, Args&&... args) {
  // The worker gets the object together with the release function of the same part, so creation
  // and release stay paired.
  worker.start(part.create(std::forward<Args>(args)...), part.release);
}

}  // namespace

Publish_Service::Publish_Service(Publish_Service_Parts& parts, SeedHostApp& app, proactor::Proactor& loop)
    : parts_(parts), app_(app), loop_(loop) {}

// Serves the paths on which shut_down was not reached or returned early. It also runs after a
// complete shut_down, so ending a worker and closing the listeners must work when repeated.
Publish_Service::~Publish_Service() {
  periodic_tasks_.reset();
  end_workers();
  listeners_.close();
}

// Returns false so that a caller can end the service and leave in one statement.
bool Publish_Service::fail(std::uint32_t code) {
  terminate_service(code);
  return false;
}

bool Publish_Service::progress(std::uint32_t state, std::initializer_list<std::uint32_t> check_points) {
  // Reports go out in the order given and stop at the first that fails. The service has then
  // already been ended through fail, so callers only return.
  for (std::uint32_t check_point : check_points)
    if (!report_service_status(state, 0, 0, check_point, pending_wait_hint)) return fail(svc::get_last_error());
  return true;
}

bool Publish_Service::start_up() {
  constexpr std::uint32_t starting = svc::SERVICE_START_PENDING;
  record_state(starting);
  // Check points rise from 1 to 26 through start-up; a group such as {4, 5, 6} sends several
  // reports in a row at one place. A step put in between must keep the order.
  if (!progress(starting, {1})) return false;

  // Network start-up: what a peer's disappearance would raise must not end the process.
  KX_LOG_INFO(publish_service_logger(), "init winsock. ");
  // With the signal ignored, writing to a closed socket returns an error instead of killing the
  // process.
  if (::signal(SIGPIPE, SIG_IGN) == SIG_ERR) return fail(exit_network_startup_failed);
  if (!progress(starting, {2, 3})) return false;

  raise_descriptor_limit();
  KX_LOG_INFO(publish_service_logger(), "load config. ");
  // The result is not tested because this call always gives true. The main configuration differs:
  // its name must be set before load_conf, and a failed load ends the start.
  app_.load_monitor_config();
  app_.set_config_file_name("../conf/seedhost.conf");
  if (!app_.load_conf()) return fail(exit_config_load_failed);
  if (!progress(starting, {4, 5, 6})) return false;

  // The result channel reads its settings once, when it is made: after the configuration.
  PipeResultHandler& channel = PipeResultHandler::instance();
  // Handlers are set while the loop is not yet running, so no completion can look one up during
  // the change.
  for (const auto& [code, handler] : parts_.result_handlers) channel.set_handler(code, handler);
  channel.set_catalogue_adverts(parts_.catalogue_adverts);

  std::srand(static_cast<unsigned>(std::time(nullptr)));
  if (!progress(starting, {7})) return false;

  start_worker(cid_down_times_, parts_.cid_down_times);
  if (!progress(starting, {8, 9})) return false;

  // The upload address and port are settled before the catalogue loads: the play URLs of the
  // records that loading rewrites are made of them.
  app_.init_upload_bind();
  // A failed load does not stop the start; the CIDs are registered and the counts taken from
  // whatever the catalogue then holds.
  load_seed_files();
  load_forbid_filelist();
  if (!progress(starting, {10, 11, 12, 13, 14})) return false;

  // The report server's name is looked up off this thread: the sender waits for it on its own.
  report_address_ = std::make_unique<Report_Server_Address>(Report_Server_Address::from(app_));
  // The address object is made just before, because this worker and later the listeners are given
  // it by reference.
  start_worker(report_server_, parts_.report_server, app_.get_report_interval(), *report_address_,
               static_cast<std::uint16_t>(app_.get_report_port()));
  start_worker(transfer_handoff_, parts_.transfer_handoff, app_.get_hauler_ip(), app_.get_hauler_port());
  start_worker(pub_dir_monitor_, parts_.pub_dir_monitor);
  if (!progress(starting, {15, 16})) return false;

  upload_globals() = make_upload_globals(app_);
  if (!progress(starting, {17, 18, 19})) return false;

  clock_ = std::make_unique<TimeUpdateHandler>(app_, &loop_);
  start_worker(file_list_updater_, parts_.file_list_updater);
  if (!progress(starting, {20})) return false;

  auto add_timer = [this](const Publish_Service_Parts::Timer_Factory& factory) {
    // A factory may return no timer; then nothing is kept and start-up goes on.
    if (auto timer = factory(app_)) timers_.push_back(std::move(timer));
  };
  add_timer(parts_.update_file_status_timer);
  if (!progress(starting, {21})) return false;
  add_timer(parts_.dump_p2p_stat_handler);
  if (!progress(starting, {22})) return false;
  add_timer(parts_.query_down_times_timer);
  if (!progress(starting, {23, 24, 25, 26})) return false;

  KX_LOG_INFO(publish_service_logger(), "acct service is running. ");
  // The service reads as running from here, before the listeners, the facade and the periodic
  // tasks exist. Those steps send no further check points.
  record_state(svc::SERVICE_RUNNING);
  if (!report_service_status(svc::SERVICE_RUNNING, 0, 0, 0, 0)) return fail(svc::get_last_error());

  parts_.referral_stats.create();
  // Set only after creation has returned, so shut_down destroys this part only if it was made. The
  // flags below follow the same rule.
  referral_stats_up_ = true;
  parts_.resource_report_handler.create();
  resource_report_up_ = true;

  listeners_.open(parts_, {app_, loop_, *report_address_});

  start_worker(reachability_check_, parts_.check_firewall, AdminSvrConf::instance());

  // The fixed identifiers are registered before the singletons are created and the main facade is
  // looked up by its key.
  NLib::register_fixed_gids();
  parts_.gid_singletons.create();
  gid_singletons_up_ = true;

  // The factories must be in place before the facade's start-up notification, whose command
  // registers the actors.
  set_startup_actor_factories(parts_.startup_actors);
  Application_Facade::get_instance(NLib::GIDS::main_facade)->startup();
  facade_up_ = true;

  periodic_tasks_ = std::make_unique<Periodic_Task_Manager>();
  periodic_tasks_->add_task(parts_.ping_task);
  periodic_tasks_->add_task(parts_.report_cid_list_task);
  // The lambda keeps a pointer to this object. That holds because both shut_down and the
  // destructor discard the task manager before anything else.
  periodic_tasks_->add_task([this] {
    return std::make_unique<Check_Services_Task>(daemon_service_name, stop_service,
                                                 ACE_Time_Value(Check_Services_Task::default_interval_seconds), &loop_);
  });
  periodic_tasks_->start_all();
  return true;
}

void Publish_Service::run() {
  // Blocks until the loop ends. A failure is only logged, so ServiceMain goes on to the orderly
  // shutdown in either case.
  if (loop_.run_event_loop() != 0) KX_LOG_ERROR(publish_service_logger(), "the event loop failed; the service stops");
}

bool Publish_Service::shut_down() {
  constexpr std::uint32_t stopping = svc::SERVICE_STOP_PENDING;
  periodic_tasks_.reset();  // stops every task first

  if (facade_up_) {
    // The shutdown command must run while the core still exists: after remove_core, get_instance
    // would build a new facade for the key.
    Application_Facade::get_instance(NLib::GIDS::main_facade)->shutdown();
    PureMVC::Facade::remove_core(NLib::GIDS::main_facade);
    facade_up_ = false;
  }
  // Destroyed after the facade, the reverse of start-up. Clearing the flag keeps a second call
  // from destroying them twice.
  if (gid_singletons_up_) parts_.gid_singletons.destroy();
  gid_singletons_up_ = false;
  KX_LOG_DEBUG(publish_service_logger(), "try to stop QUMAPublishServer step 1....:");

  if (resource_report_up_) parts_.resource_report_handler.destroy();
  resource_report_up_ = false;
  if (referral_stats_up_) parts_.referral_stats.destroy();
  referral_stats_up_ = false;
  // When a report fails here or below, the rest of this method is skipped; the destructor then
  // ends the remaining workers and closes the listeners.
  if (!progress(stopping, {0})) return false;

  // Both workers are asked to stop before the first end call, so they can wind down while others
  // are being ended.
  reachability_check_.request_stop();
  cid_down_times_.request_stop();
  KX_LOG_DEBUG(publish_service_logger(), "try to stop QUMAPublishServer step 2 ....:");
  if (!progress(stopping, {1})) return false;
  KX_LOG_WARN(publish_service_logger(), "stoped 1");
  cid_down_times_.end();
  KX_LOG_WARN(publish_service_logger(), "stoped 2");
  KX_LOG_WARN(publish_service_logger(), "stoped 3");
  report_server_.end();
  transfer_handoff_.end();
  reachability_check_.end();
  KX_LOG_WARN(publish_service_logger(), "stoped 4");
  KX_LOG_WARN(publish_service_logger(), "stoped 5");
  KX_LOG_WARN(publish_service_logger(), "stoped 6");
  file_list_updater_.end();
  pub_dir_monitor_.end();
  KX_LOG_WARN(publish_service_logger(), "stoped 7");
  KX_LOG_WARN(publish_service_logger(), "stoped 8");
  KX_LOG_DEBUG(publish_service_logger(), "try to stop QUMAPublishServer  step 3 ....:");
  if (!progress(stopping, {2})) return false;
  KX_LOG_WARN(publish_service_logger(), "stoped 9");
  KX_LOG_WARN(publish_service_logger(), "stoped 10");

  // The ports are free before the service reads as stopped, so that a new start can bind them.
  listeners_.close();
  // The timers go before the clock, the reverse of the order in which start-up made them.
  timers_.clear();
  clock_.reset();
  // The catalogue saves its changes in batches: the last batch is written before the stop.
  if (!parts_.catalogue.save_pending()) {
    KX_LOG_WARN(publish_service_logger(), "the seed-file catalogue could not be saved before the stop");
  }
  // Sent last, after the ports are closed and the catalogue save has been tried. A failed save is
  // logged but does not hold back the stopped state.
  if (!report_service_status(svc::SERVICE_STOPPED, 0, 0, 0, 0)) return false;
  return true;
}

void Publish_Service::load_seed_files() {
  const auto& catalogue = parts_.catalogue;
  KX_LOG_INFO(publish_service_logger(), "load from seedfiles.dat");
  // The path is relative to the working directory, so it depends on ServiceMain having entered the
  // program folder.
  if (catalogue.load_from_file("../dat/seedfiles.dat")) KX_LOG_INFO(publish_service_logger(), "load from seedfiles.dat success");
  else KX_LOG_INFO(publish_service_logger(), "load from seedfiles.dat faiure");
  catalogue.register_all_cids();
  const int loaded = catalogue.count_loaded();
  const int published = catalogue.count_published();
  // Both counts are taken after loading and CID registration, so the statistics start from the
  // catalogue as loaded.
  catalogue.set_scan_filenum_stat(loaded, published);
  KX_LOG_DEBUG(publish_service_logger(), "total seedfile count: " << loaded << ";  published seedfile count: " << published);
}

void Publish_Service::load_forbid_filelist() {
  parts_.load_forbid_filelist("../forbid_filelist.conf");
}

// Ends each worker whether or not it was started, since start_up may have failed before any of
// them.
void Publish_Service::end_workers() {
  reachability_check_.end();
  cid_down_times_.end();
  report_server_.end();
  transfer_handoff_.end();
  file_list_updater_.end();
  pub_dir_monitor_.end();
}

void ServiceMain(int, char**) {
  // Crash capture, silent (a service has no desktop), with files of its own: the programs share bin/.
  kxcrash::load_crash_reporter(
      {"tessera", std::string(kxversion::program_version()), "tessera.BugDetail.dat", "tessera.CrashMail.ini", true});
  // A folder that cannot be entered is not fatal here: the relative paths then fail where they
  // are used and say so.
  service_frame::enter_program_folder();
  // Kept as the text to log below if the current directory cannot be read.
  std::string folder = service_frame::program_folder();
  // Comes after entering the program folder because the path is relative.
  kxlog::configure("../conf/log4c_seedhost.properties");
  char cwd[PATH_MAX] = {};
  KX_LOG_INFO(publish_service_logger(), "current dir: " << (::getcwd(cwd, sizeof cwd) != nullptr ? cwd : folder.c_str()));

  KX_LOG_INFO(publish_service_logger(), "register Service ctrl handler. ");
  if (!register_service_ctrl_handler()) {
    terminate_service(svc::get_last_error());
    return;
  }
  // A local object, so its destructor runs on both ways out: after a failed start and after the
  // shutdown.
  Publish_Service service(publish_service_parts(), SeedHostApp::instance(), *proactor::Proactor::instance());
  // No error is reported here: each failing step of start_up has already gone through fail with
  // its own code.
  if (!service.start_up()) return;
  service.run();
  service.shut_down();
}
