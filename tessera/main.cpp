// tessera: the publish service program. With one of "-i", "-r", "-s", "-k" it manages its own
// service; without arguments the service manager runs it as the service.
#include "common/service_frame/program_folder.h"
#include "platform/logging/log.h"
#include "tessera/catalogue/catalogue_channel.h"
#include "tessera/catalogue/catalogue_file_saver.h"
#include "tessera/catalogue/catalogue_report_files.h"
#include "tessera/catalogue/catalogue_statistics.h"
#include "tessera/catalogue/forbid_filelist.h"
#include "tessera/catalogue/published_rows_committer.h"
#include "tessera/catalogue/publisher.h"
#include "tessera/catalogue/scanstat.h"
#include "tessera/catalogue/seed_file_list.h"
#include "tessera/catalogue/update_file_status_timer.h"
#include "tessera/core/seed_host_app.h"
#include "tessera/core/service/advert_config_request.h"
#include "tessera/core/service/pipe_result_handler.h"
#include "tessera/core/service/publish_service.h"
#include "tessera/core/service/publish_service_parts.h"
#include "tessera/core/service/service_command_line.h"
#include "tessera/core/service/service_status.h"
#include "tessera/hub/reachability_check_thread.h"
#include "tessera/hub/cid_down_times_handler.h"
#include "tessera/hub/dump_p2p_stat_handler.h"
#include "tessera/hub/query_down_times_timer.h"
#include "tessera/hub/quma_ping_task.h"
#include "tessera/hub/quma_report_cid_list_task.h"
#include "tessera/hub/report_svr_thread.h"
#include "tessera/resource_query/publisher_mediaitor.h"
#include "tessera/resource_query/shub_proxy.h"
#include "tessera/hub/resource_report_handler.h"
#include "tessera/hub/stat_report_handler.h"
#include "tessera/hub/website_refer_stat_manager.h"
#include "tessera/listeners/catalogue_transfer_files.h"
#include "tessera/listeners/p2p/p2p_command_prototypes.h"
#include "tessera/listeners/query_startup.h"
#include "tessera/listeners/sendfilec_req_svr_thread.h"
#include "tessera/listeners/transfer_startup.h"
#include "tessera/monitor_plug.h"
#include "tessera/publishing_plug.h"

#include <ace/Init_ACE.h>

#include <malloc.h>
#include <unistd.h>

#include <string>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

// The catalogue's view for the statistics timers (down-times query, session statistics).
Catalogue_Stat_Source& catalogue_stat_source() {
  static Catalogue_Stat_Source source(live_seedfile_list());
  return source;
}

// Download counting, its timers and the statistics sender, with the live catalogue as the
// timers' Seed_File_Stat_Source and as the published-file list of the hourly report.
void plug_statistics(Publish_Service_Parts& parts) {
  // The handler outlives its thread: the catalogue may still name it until the process ends.
  parts.cid_down_times.create = []() -> KXThread* { return CIDDownTimesHandler::instance(); };
  parts.dump_p2p_stat_handler = [](SeedHostApp& app) -> std::unique_ptr<proactor::Handler> {
    return std::make_unique<DumpP2PStatHandler>(app, &catalogue_stat_source(), *CIDDownTimesHandler::instance());
  };
  parts.query_down_times_timer = [](SeedHostApp& app) -> std::unique_ptr<proactor::Handler> {
    return std::make_unique<QueryDownTimesTimer>(app, &catalogue_stat_source());
  };
  // The slot holds other components' singletons too: the statistics handler joins them.
  Lifetime_Part others = parts.gid_singletons;
  parts.gid_singletons.create = [others] {
    if (others.create) others.create();
    Stat_Report_Handler::create_instance(SeedHostApp::instance());
  };
  parts.gid_singletons.destroy = [others] {
    Stat_Report_Handler::destroy_instance();
    if (others.destroy) others.destroy();
  };
  parts.ping_task = [] { return std::make_unique<QUMA_Ping_Task>(); };
  parts.report_cid_list_task = [] {
    return std::make_unique<QUMA_Report_Cid_List_Task>([] { return published_cid_list(live_seedfile_list()); });
  };
}

// The live seed-file catalogue: loaded at start-up, changed by the result channel, its status
// timer, its batched save and publish database rows written before the stop, download counting,
// and the report sender's list of loaded files.
void plug_catalogue(Publish_Service_Parts& parts) {
  static CID_Down_Times_Counting counting;
  static Catalogue_Report_Files report_files(live_seedfile_list());
  live_seedfile_list().set_download_counting(&counting);

  parts.catalogue.load_from_file = [](const std::string& path) { return live_seedfile_list().load_from_file(path); };
  parts.catalogue.register_all_cids = [] { live_seedfile_list().register_all_cids(); };
  parts.catalogue.count_loaded = [] { return live_seedfile_list().count_loaded(); };
  parts.catalogue.count_published = [] { return live_seedfile_list().count_published(); };
  parts.catalogue.set_scan_filenum_stat = [](int loaded, int published) {
    scanstat::instance().set_scan_filenum_stat(static_cast<std::uint32_t>(loaded), static_cast<std::uint32_t>(published));
  };
  Published_Rows_Committer::instance();
  parts.catalogue.save_pending = [] {
    const bool rows = Published_Rows_Committer::instance().finish();
    return Catalogue_File_Saver::instance().flush() && rows;
  };

  parts.result_handlers[PipeResultHandler::add_one_seed_file] = [](Result_Buffer& buffer) {
    catalogue_channel::handle_filelist_addonefile(live_seedfile_list(), buffer.get<SeedFileInfo>(),
                                                  Catalogue_File_Saver::instance());
  };
  parts.result_handlers[PipeResultHandler::del_one_seed_file] = [](Result_Buffer& buffer) {
    catalogue_channel::handle_filelist_delonefile(live_seedfile_list(), buffer.get<SeedFileInfo>(),
                                                  Catalogue_File_Saver::instance());
  };
  parts.catalogue_adverts = [](const Advert_Config_Request& request) {
    live_seedfile_list().update_adv_config_matching([&request](const std::string& path) { return request.matches(path); },
                                                    request.buffer_adv, request.pause_adv, request.running_adv,
                                                    request.text_adv);
  };
  parts.update_file_status_timer = [](SeedHostApp& app) -> std::unique_ptr<proactor::Handler> {
    return std::make_unique<UpdateFileStatusTimer>(app);
  };
  parts.report_server.create = [](int interval, const Report_Server_Address& address, std::uint16_t port) -> KXThread* {
    return ReportSvrThread::instance(interval, address, port, report_files);
  };
  parts.report_server.release = [] { ReportSvrThread::delete_instance(); };
}

// The transfer link: the hand-off thread that asks the transfer program to send catalogue files,
// and the listener that takes the orders.
void plug_transfer(Publish_Service_Parts& parts) {
  static Catalogue_Transfer_Files transfer_files(live_seedfile_list());
  parts.transfer_handoff.create = [](const std::string& ip, std::uint16_t port) -> KXThread* {
    SendfilecReqSvrThread* thread = SendfilecReqSvrThread::instance(transfer_files);
    thread->set_hauler_ip(ip);
    thread->set_hauler_port(port);
    return thread;
  };
  parts.transfer_handoff.release = [] { SendfilecReqSvrThread::delete_instance(); };
  parts.transfer_listener = [](const Publish_Service_Parts::Listener_Context& context)
      -> std::unique_ptr<proactor::Acceptor_Base> {
    return open_transfer_listener(context.app, context.report_server, &context.loop);
  };
}

// The resource-hub proxy and the publish mediator, registered by the facade's start-up command:
// the Publisher's finished files go through the hub's GCID query to the file-list updater.
void plug_resource_query(Publish_Service_Parts& parts) {
  parts.startup_actors.shub_proxy = []() -> std::unique_ptr<PureMVC::IProxy> {
    return std::make_unique<Shub_Proxy>(Shub_Proxy::Settings::from(SeedHostApp::instance()));
  };
  parts.startup_actors.publisher_mediator = []() -> std::unique_ptr<PureMVC::IMediator> {
    return std::make_unique<Publisher_Mediaitor>(Publisher::instance());
  };
}

// Every component library that this program links fills its slots here, before the service
// runs (see publish_service_parts.h).
void plug_components(Publish_Service_Parts& parts) {
  parts.load_forbid_filelist = [](const std::string& path) {
    ForbidFilelist::instance().set_file_name(path);
    return ForbidFilelist::instance().load();
  };
  parts.referral_stats.create = [] { Website_Refer_Stat_Manager::instance().init(); };
  parts.referral_stats.destroy = [] { Website_Refer_Stat_Manager::instance().uninit(); };
  parts.resource_report_handler.create = [] { Resource_Report_Handler::instance(); };
  parts.resource_report_handler.destroy = [] { Resource_Report_Handler::close(); };
  // The service ends the thread before it releases it.
  static std::unique_ptr<Reachability_Check_Thread> reachability_check;
  parts.check_firewall.create = [](AdminSvrConf& endpoint) -> KXThread* {
    reachability_check = std::make_unique<Reachability_Check_Thread>(endpoint);
    return reachability_check.get();
  };
  parts.check_firewall.release = [] { reachability_check.reset(); };
  plug_catalogue(parts);
  plug_publishing(parts);
  plug_resource_query(parts);
  plug_monitor_listener(parts);
  plug_statistics(parts);
  plug_transfer(parts);
  // The P2P command prototypes the service carries (nothing sends them): the second set
  // speaks the extended frame.
  p2p_plain_prototypes();
  p2p_extended_prototypes().set_extended_frame(true);
  parts.query_listener = [](const Publish_Service_Parts::Listener_Context& context)
      -> std::unique_ptr<proactor::Acceptor_Base> {
    static Catalogue_File_Lookup<SeedFileList> files(live_seedfile_list());
    return open_query_listener(context.app, files, context.loop);
  };
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A service's standard error is /dev/null: sanitizer builds report into the log folder.
  std::string sanitizer_report = service_frame::program_folder() + "/../log/tessera.sanitizer";
  __sanitizer_set_report_path(sanitizer_report.c_str());
#endif
  // One malloc arena for every thread, set before any thread starts. With an arena per
  // thread, what one thread frees (the updater's scan lists, a report's list of the catalogue)
  // stays with that thread's arena, and the service's peak becomes the sum of each thread's
  // own peak over the catalogue. The threads share little allocation work: publishing takes
  // no longer with the one arena.
  ::mallopt(M_ARENA_MAX, 1);
  ACE::init();
  plug_components(publish_service_parts());

  int code = publish_service::run_program(argc, argv, ServiceMain);
  if (publish_service::worker_left_running()) {
    // The stopped state is reported; a thread still runs, so the exit code must not run under it.
    kxlog::shutdown();
    ::_exit(code);
  }
  ACE::fini();
  return code;
}
