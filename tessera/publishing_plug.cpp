/*
 * Fills slots of Publish_Service_Parts with lambdas, so plug_publishing itself creates nothing:
 * the singletons are first touched when a slot is run. The seed-file channel and the Publisher
 * both work on live_seedfile_list(). The adapters at the top turn the monitor listener's vectors
 * into the containers the updater and the Publisher take, and hold no state of their own.
 */
#include "tessera/publishing_plug.h"

#include "tessera/catalogue/file_list_updater.h"
#include "tessera/catalogue/file_object_database.h"
#include "tessera/catalogue/file_object_database_proxy.h"
#include "tessera/catalogue/file_system.h"
#include "tessera/catalogue/monitor_pub_dir_thread.h"
#include "tessera/catalogue/publisher.h"
#include "tessera/catalogue/seed_file_channel.h"
#include "tessera/catalogue/seed_file_list.h"
#include "tessera/core/service/pipe_result_handler.h"
#include "tessera/core/service/publish_service_parts.h"
#include "tessera/core/service/result_buffer.h"
#include "tessera/listeners/monitor_services.h"

#include <list>

namespace {

// Keeps the order of the items; an empty vector gives an empty result.
std::vector<Pub_Path_Entry> entries_of(const std::vector<PathItem>& items) {
  std::vector<Pub_Path_Entry> entries;
  for (const PathItem& item : items) entries.push_back({item.is_dir, item.path});
  return entries;
}

class Updater_Requests : public Monitor_File_List_Updater {
 public:
  void request_scan_dir(const std::string& dirs, bool at_once) override {
    FileListUpdater::instance().request_scan_dir(dirs, at_once);
  }
  void add_pub_files(const std::vector<std::string>& paths) override {
    std::list<std::string> files(paths.begin(), paths.end());
    FileListUpdater::instance().add_pub_files(files);
  }
  void delete_pub_files(const std::vector<std::string>& paths) override {
    std::list<std::string> files(paths.begin(), paths.end());
    FileListUpdater::instance().delete_pub_files(files);
  }
  void add_dir_files(const std::vector<PathItem>& items, int pending) override {
    // pending must not be negative: the cast would turn -1 into 4294967295.
    FileListUpdater::instance().add_dir_files(entries_of(items), static_cast<std::uint32_t>(pending));
  }
};

class Publisher_Requests : public Monitor_Publisher {
 public:
  bool add_publish_dir(const std::vector<PathItem>& items) override {
    // Reduces the Publisher's numeric result to a flag: 0 gives false, 3 gives true.
    return Publisher::instance().add_publish_dir(entries_of(items), live_seedfile_list()) > 0;
  }
};

}  // namespace

Monitor_File_List_Updater& monitor_file_list_updater() {
  // Built on the first call and shared by every later one, so the returned reference stays good
  // until static destruction.
  static Updater_Requests requests;
  return requests;
}

Monitor_Publisher& monitor_publisher() {
  static Publisher_Requests requests;
  return requests;
}

void plug_publishing(Publish_Service_Parts& parts) {
  // The thread objects live until the process ends: other threads may still name them.
  parts.pub_dir_monitor.create = []() -> KXThread* { return &MonitorPubDirThread::instance(); };
  parts.file_list_updater.create = []() -> KXThread* {
    // Connected before the updater is handed out, so the channel is in place by the time the
    // caller has the thread object.
    Seed_File_Channel::connect(
        [](int code, std::unique_ptr<SeedFileInfo> record) {
          // The record's ownership moves on into the result buffer; the lambda keeps nothing.
          PipeResultHandler::instance().notify2self(code, Result_Buffer::holding(std::move(record)));
        },
        live_seedfile_list());
    return &FileListUpdater::instance();
  };
  parts.file_list_updater.release = [] { Seed_File_Channel::disconnect(); };

  // Copied before the slots are overwritten, and captured by value. Capturing parts instead would
  // make the new create call itself without end.
  Lifetime_Part others = parts.gid_singletons;
  parts.gid_singletons.create = [others] {
    // Either function of the earlier part may be empty, hence the tests here and in destroy.
    if (others.create) others.create();
    File_Object_Database::instance();
    Publisher::instance().init();
  };
  // The table is released last, so its entries are still there while the Publisher finishes and
  // the other components are destroyed.
  parts.gid_singletons.destroy = [others] {
    NLib::File_System::instance().release();
    Publisher::instance().fini();
    if (others.destroy) others.destroy();
    File_Object_Database::instance().release();
  };
  parts.startup_actors.file_object_database_proxy = []() -> std::unique_ptr<PureMVC::IProxy> {
    return std::make_unique<File_Object_Database_Proxy>(File_Object_Database::instance());
  };
}
