// The components that the publish service's start-up creates at their steps and its shutdown
// ends at theirs. Each component library fills its slots here before the service runs (the
// program does that in main); every slot is filled.
//
// Order of use (start-up step: slot; shutdown step in brackets):
//   9  cid_down_times (7: stop request, 9: end)     10 catalogue.load_from_file, register_all_cids,
//   11 load_forbid_filelist                              counts, set_scan_filenum_stat
//   13 report_server (10)   14 transfer_handoff (10)  15 pub_dir_monitor (11)
//   18 file_list_updater (11)   19 update_file_status_timer   20 dump_p2p_stat_handler
//   21 query_down_times_timer   23 referral_stats (5)  24 resource_report_handler (4)
//   26 query_listener, 27 monitor_listener, 28 transfer_listener (closed before the stopped state)
//   29 check_firewall (0: stop request, 10: end)   30 gid_singletons (2)   31 startup_actors
//   32 ping_task, report_cid_list_task (1)
//   result channel: result_handlers (codes 2, 3, 7, 8) and catalogue_adverts (code 9)
//   shutdown, before the stopped state: catalogue.save_pending
#pragma once

#include "tessera/core/service/startup_actors.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class AdminSvrConf;
class Report_Server_Address;
class KXThread;
class Periodic_Task;
class Result_Buffer;
class SeedHostApp;
struct Advert_Config_Request;

namespace proactor {
class Acceptor_Base;
class Handler;
class Proactor;
}  // namespace proactor

// A worker thread of a component. `create` makes (or finds) the component's thread object,
// which stays the component's: start-up sets it running and starts it; shutdown ends it with a
// bounded wait and then calls `release` (which may delete it). A thread that does not end in
// time is never released.
template <class... Args>
struct Worker_Part {
  std::function<KXThread*(Args...)> create;
  std::function<void()> release;
  explicit operator bool() const { return static_cast<bool>(create); }
};

// A component that start-up creates at one step and shutdown destroys at another.
struct Lifetime_Part {
  std::function<void()> create;
  std::function<void()> destroy;
};

struct Publish_Service_Parts {
  // Step 9: the download-count worker; shutdown signals its stop event first and ends it later.
  Worker_Part<> cid_down_times;

  // Step 10: the seed-file catalogue.
  struct Catalogue {
    std::function<bool(const std::string& path)> load_from_file;
    std::function<void()> register_all_cids;
    std::function<int()> count_loaded;
    std::function<int()> count_published;
    std::function<void(int loaded, int published)> set_scan_filenum_stat;
    // Shutdown, before the stopped state: writes a catalogue change not saved yet; false when
    // the write failed.
    std::function<bool()> save_pending;
  } catalogue;

  // Step 11: the forbidden-file list, given its file name; the result is not used.
  std::function<bool(const std::string& path)> load_forbid_filelist;

  // Step 13: the report-server sender with (interval in seconds, the server's address, port).
  Worker_Part<int, const Report_Server_Address&, std::uint16_t> report_server;
  // Step 14: the transfer hand-off with (hauler address, hauler port).
  Worker_Part<const std::string&, std::uint16_t> transfer_handoff;
  // Step 15: the publish-directory monitor.
  Worker_Part<> pub_dir_monitor;
  // Step 18: the file-list updater.
  Worker_Part<> file_list_updater;

  // Steps 19, 20, 21: timers on the application object; the service owns them until its end.
  using Timer_Factory = std::function<std::unique_ptr<proactor::Handler>(SeedHostApp&)>;
  Timer_Factory update_file_status_timer;
  Timer_Factory dump_p2p_stat_handler;
  Timer_Factory query_down_times_timer;

  // Step 23 (init) and shutdown step 5 (uninit): referral statistics.
  Lifetime_Part referral_stats;
  // Step 24 and shutdown step 4: the hub registration of published files.
  Lifetime_Part resource_report_handler;

  // Steps 26 to 28: each opens its listener on the event loop and gives it to the service,
  // which closes it at shutdown before it reports the stopped state; none when it could not be
  // opened (the service runs on). Options:
  //   query     all addresses at the upload port + 1 (`SeedHostApp::get_query_port`), addresses
  //             passed to sessions, backlog 0x7FFFFFFF, address reuse, no validation, accepts
  //             re-issued, 5 posted at once; start-up logs its failure and shows it in the
  //             query port status
  //   monitor   port 7352, backlog 5, otherwise as the query listener; logs its own failure
  //   transfer  all addresses at `transfer_listener.port`, as the monitor listener
  // The transfer listener also admits orders from the report server's address (step 13).
  struct Listener_Context {
    const SeedHostApp& app;
    proactor::Proactor& loop;
    const Report_Server_Address& report_server;
  };
  using Listener_Opener = std::function<std::unique_ptr<proactor::Acceptor_Base>(const Listener_Context&)>;
  Listener_Opener query_listener;
  Listener_Opener monitor_listener;
  Listener_Opener transfer_listener;

  // Step 29: the reachability check, on a thread of its own (the checker's name is looked up
  // there); start-up goes on at once.
  Worker_Part<AdminSvrConf&> check_firewall;

  // Step 30, after the GIDs are registered: the file-object database, the statistics handler
  // and the Publisher; destroyed at shutdown step 2 after the main facade is gone (with the
  // block cache's release first).
  Lifetime_Part gid_singletons;

  // Step 31: the actors that the facade's start-up command registers.
  Startup_Actor_Factories startup_actors;

  // Step 32: the statistics tasks, started before the daemon-service check.
  std::function<std::unique_ptr<Periodic_Task>()> ping_task;
  std::function<std::unique_ptr<Periodic_Task>()> report_cid_list_task;

  // Result channel: the handlers of the catalogue's codes (2, 3, 7, 8), and the catalogue's
  // part of an advert request (code 9) that is not for the default adverts.
  std::map<std::int32_t, std::function<void(Result_Buffer&)>> result_handlers;
  std::function<void(const Advert_Config_Request&)> catalogue_adverts;
};

// The process-wide slots, filled before the service runs.
Publish_Service_Parts& publish_service_parts();
