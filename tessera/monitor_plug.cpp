/*
 * Connects the monitor listener to the rest of the service through three stateless adapters. One
 * forwards catalogue calls to the live seed-file list, one forwards scan figures to the scanstat
 * singleton, and one turns an advert command into a request for the result channel.
 * plug_monitor_listener() only stores a factory; when the service calls it, the adapters are
 * bundled with the updater and publisher into one Monitor_Services and given to the new listener.
 */
#include "tessera/monitor_plug.h"

#include "tessera/catalogue/catalogue_channel.h"
#include "tessera/catalogue/catalogue_file_saver.h"
#include "tessera/catalogue/scanstat.h"
#include "tessera/catalogue/seed_file_list.h"
#include "tessera/core/seed_host_app.h"
#include "tessera/core/service/advert_config_request.h"
#include "tessera/core/service/pipe_result_handler.h"
#include "tessera/core/service/publish_service_parts.h"
#include "tessera/core/service/result_buffer.h"
#include "tessera/core/service/service_status.h"
#include "common/c2s/config_adv_cmd.h"
#include "tessera/listeners/monitor_acceptor.h"
#include "tessera/listeners/monitor_services.h"
#include "tessera/publishing_plug.h"

namespace {

// Values are matched by position, so their order must follow Monitor_Seed_Record; two swapped
// values of the same type would still compile and show up in the wrong field.
Monitor_Seed_Record monitor_record(const SeedFileInfo& r) {
  return {r.path, r.filesize, r.cid_hex(), r.vod_length, r.mid, r.buf_adv(), r.pause_adv(), r.running_adv(), r.text_adv()};
}

void to_monitor_records(const std::vector<SeedFileInfo>& records, std::vector<Monitor_Seed_Record>& out) {
  // Cleared first, so a reused vector holds this answer alone, and no matches leave it empty.
  out.clear();
  for (const SeedFileInfo& r : records) out.push_back(monitor_record(r));
}

class Live_Catalogue : public Monitor_Catalogue {
 public:
  void get_loaded_files(std::vector<Monitor_Seed_Record>& out) override {
    out.clear();
    // Converts each record during the walk, which avoids a second full list of SeedFileInfo for a
    // large catalogue.
    live_seedfile_list().for_each_loaded([&out](const SeedFileInfo& r) { out.push_back(monitor_record(r)); });
  }
  void get_seed_infos(bool is_dir, const std::string& path, std::vector<Monitor_Seed_Record>& out) override {
    std::vector<SeedFileInfo> records;
    live_seedfile_list().get_seed_infos(is_dir, path, records);
    to_monitor_records(records, out);
  }
  int cancel_publish(bool is_dir, const std::string& path) override {
    return live_seedfile_list().cancel_publish(is_dir, path);
  }
  int publish_by_path(bool is_dir, const std::string& path) override {
    return live_seedfile_list().publish_by_path(is_dir, path);
  }
  int delete_file(bool is_dir, const std::string& path) override { return live_seedfile_list().delete_file(is_dir, path); }
  // Only files a request with the saver, so returning does not mean the list is on disk; the
  // service's save_pending step calls flush() on the same saver.
  void save_seedfilelist_to_file() override { Catalogue_File_Saver::instance().request(); }
  std::uint32_t count_loaded() override { return static_cast<std::uint32_t>(live_seedfile_list().count_loaded()); }
  std::uint32_t count_published() override {
    return static_cast<std::uint32_t>(live_seedfile_list().count_published());
  }
  bool write_dir_index(const std::string& dir, int mid) override { return live_seedfile_list().write_dir_index(dir, mid); }
};

// Uses the same singleton that the catalogue's set_scan_filenum_stat slot in main.cpp writes to,
// so the monitor and the service share one set of figures.
class Scan_Statistics : public Monitor_Scan_Stat {
 public:
  void set_scan_stat(std::uint32_t stat) override { scanstat::instance().set_scan_stat(stat); }
  void get_scan_stat(std::uint32_t& stat, std::int32_t& filenum, std::int32_t& fileindex, std::string& filepath,
                     std::int32_t& total_block, std::int32_t& cur_block) override {
    scanstat::instance().get_scan_stat(stat, filenum, fileindex, filepath, total_block, cur_block);
  }
  void get_file_counts(std::uint32_t& total_filenum, std::uint32_t& released) override {
    scanstat::instance().get_file_counts(total_filenum, released);
  }
  void get_file_names(std::list<std::string>& names) override { scanstat::instance().get_file_names(names); }
  void set_scan_filenum_stat(std::uint32_t total, std::uint32_t released) override {
    scanstat::instance().set_scan_filenum_stat(total, released);
  }
};

class Result_Channel : public Monitor_Result_Channel {
 public:
  // Takes over the command and copies its fields into a request of the service's own type. False
  // means there was no command; true means the request was passed on and says nothing about how
  // many records it matched.
  bool notify_config_adv(std::unique_ptr<ConfigAdvCmd> command) override {
    if (!command) return false;
    auto request = std::make_unique<Advert_Config_Request>();
    request->m_is_default = command->m_is_default;
    // Any non-zero is_dir counts as a directory: an item with is_dir 1 and path "/media/a" becomes
    // {true, "/media/a"}.
    for (const PathItem& item : command->m_items) request->items.push_back({item.is_dir != 0, item.path});
    request->buffer_adv = command->m_buf_adv;
    request->pause_adv = command->m_pause_adv;
    request->running_adv = command->m_running_adv;
    request->text_adv = command->m_text_adv;
    // Ownership of the request leaves here, so every field has to be filled before this call.
    PipeResultHandler::instance().notify2self(PipeResultHandler::config_adv_request,
                                              Result_Buffer::holding(std::move(request)));
    return true;
  }
};

}  // namespace

void plug_monitor_listener(Publish_Service_Parts& parts) {
  parts.monitor_listener = [](const Publish_Service_Parts::Listener_Context& context)
      -> std::unique_ptr<proactor::Acceptor_Base> {
    // Static, so the adapters last until the process ends and outlive the listener and any
    // connection still using them.
    static Live_Catalogue catalogue;
    static Scan_Statistics scan_stat;
    static Result_Channel channel;
    // The port flags are settled by the time this listener opens (after the query listener).
    static Listener_Port_Flags flags;
    // Filled before the bundle below is first built, so it starts with the settled values. On a
    // further call these assignments run again, while the static bundle is not rebuilt.
    flags.upload_port_flag = publish_service::cdn_port_status();
    flags.query_port_flag = publish_service::query_port_status();
    static Monitor_Services services{SeedHostApp::instance(), catalogue, scan_stat,
                                     monitor_file_list_updater(), monitor_publisher(), channel, flags};
    return open_monitor_listener(services, static_cast<std::uint16_t>(context.app.get_monitor_port()), &context.loop);
  };
}
