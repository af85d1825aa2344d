// The movie page over a temporary install tree: the settings store, the all-files snapshot, a
// seed-file manager and a publish-path manager of the test's own, the fake facades and a poller
// whose liveness the test sets.
#pragma once

#include "fake_services.h"

#include "lookout/core/app_paths.h"
#include "lookout/core/monitor_settings.h"
#include "lookout/core/seed_file_manager.h"
#include "lookout/core/server_info.h"
#include "lookout/paths/publish_path_manager.h"
#include "lookout/ui/gui_bridge.h"
#include "lookout/ui/movie_manager.h"

#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace movietest {

using Bytes = std::vector<std::uint8_t>;

// Parameter bytes as the posters write them: u8, u32 in host order, strings with their length.
struct Bytes_Writer {
  Bytes bytes;
  Bytes_Writer& u8(std::uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  Bytes_Writer& u32(std::uint32_t v) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    bytes.insert(bytes.end(), p, p + 4);
    return *this;
  }
  Bytes_Writer& str(const std::string& s) {
    u32(static_cast<std::uint32_t>(s.size()));
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
};

struct Fake_Poller {
  bool alive = false;
  int starts = 0;
};

class Movie_Fixture {
 public:
  Movie_Fixture() {
    for (const char* sub : {"bin", "conf", "dat", "sysfile"}) std::filesystem::create_directories(path(sub));
    init_app_paths(path("bin"));
    sqlite3* db = nullptr;
    sqlite3_open(path("dat/allfiles_snapshot").c_str(), &db);
    sqlite3_exec(db, "create table if not exists allfiles ( filepath varchar(255), primary key(filepath) );",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    server_info().service_running = 1;
  }
  ~Movie_Fixture() {
    page.reset();
    host.reset();
    paths.reset();
    store.reset();
    server_info().service_running = 0;
  }

  // The tree's path of `relative`.
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }
  // A file (a few bytes) at `relative`; its full path.
  std::string file(const std::string& relative, const std::string& content = "x") const {
    const std::filesystem::path p = path(relative);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << content;
    return p.string();
  }
  void write_seedhost(const std::string& text) const { std::ofstream(path("conf/seedhost.conf")) << text; }

  // The managers over the store holding `folders` as the publish list, then the page (not shown:
  // only tests that click need it on screen, and painting starts Qt's own worker threads).
  void start(const std::vector<std::string>& folders = {}) {
    {
      std::ofstream out(path("dat/monitor.dat"));
      std::string list;
      for (const std::string& f : folders) list += (list.empty() ? "" : "|") + f;
      out << "seedhost.seedfile.dir.list=" << list << "\n";
    }
    store = std::make_unique<CMonitorSettings>(path("dat/monitor.dat"));
    paths = std::make_unique<CPublishPathManager>(*store);
    paths->follow(&seeds);
    CMovieManager::Core core;
    core.paths = paths.get();
    core.seeds = [this] { return &seeds; };
    core.start_poller = [this] {
      if (poller.alive) return false;
      ++poller.starts;
      return true;
    };
    core.publish_idle = [this] { return !poller.alive; };
    CMovieManager::Dialog_Calls calls;
    calls.export_urls = [this](int mode, const std::vector<std::string>& files) {
      exports.push_back({mode, files});
    };
    calls.refresh_path_info = [this] {
      ++refreshes;
      paths->update_publish_path_info();
      paths->recount_totals();
      page->RefreshViews();
    };
    page = std::make_unique<CMovieManager>(fakes.services(), bridge, std::move(core), std::move(calls));
    host = std::make_unique<QWidget>();
    QWidget* content = page->Create(host.get());
    content->setGeometry(0, 0, 700, 420);
    host->resize(700, 420);
  }
  // Shows the page; true once it is on screen.
  bool show() {
    host->show();
    return QTest::qWaitForWindowExposed(host.get());
  }

  // One listed folder (made empty) and the page shown; the folder's path.
  std::string start_listing(const std::string& relative) {
    const std::string folder = path(relative);
    std::filesystem::create_directories(folder);
    start({folder});
    show();
    return folder;
  }

  std::vector<Fake_Request_Sink::Posted> posted() const { return fakes.requests.posted(); }

  struct Export {
    int mode;
    std::vector<std::string> files;
  };

  Fake_Services fakes;
  Gui_Bridge bridge;
  Fake_Poller poller;
  CSeedFileManager seeds;
  std::unique_ptr<CMonitorSettings> store;
  std::unique_ptr<CPublishPathManager> paths;
  std::unique_ptr<QWidget> host;
  std::unique_ptr<CMovieManager> page;
  std::vector<Export> exports;
  int refreshes = 0;

 private:
  QTemporaryDir dir_;
  std::string root_ = dir_.path().toStdString();
};

}  // namespace movietest
