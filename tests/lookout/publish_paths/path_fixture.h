// A console tree (bin/, conf/, dat/ with the snapshot table, media/) with its settings store,
// a seed-file manager, and helpers to list snapshot rows and make records.
#pragma once

#include "lookout/core/app_paths.h"
#include "lookout/core/monitor_settings.h"
#include "lookout/core/seed_file_manager.h"
#include "lookout/paths/publish_path_manager.h"
#include "lookout/sqlite/quma_sql.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace pathtest {

class Path_Fixture : public ::testing::Test {
 protected:
  Path_Fixture() {
    for (const char* sub : {"bin", "conf", "dat", "media"}) std::filesystem::create_directories(tree_.path() / sub);
    init_app_paths((tree_.path() / "bin").string());
    sqlite3* db = nullptr;
    sqlite3_open((tree_.path() / "dat" / "allfiles_snapshot").c_str(), &db);
    sqlite3_exec(db, "create table if not exists allfiles ( filepath varchar(255), primary key(filepath) );", nullptr,
                 nullptr, nullptr);
    sqlite3_close(db);
  }
  ~Path_Fixture() override {
    manager.reset();
    store.reset();
  }

  // The settings store holding `lines` ("key=value"), and a manager over it that counts from
  // this fixture's seed records.
  void start(const std::vector<std::string>& lines = {}) {
    {
      std::ofstream out(monitor_dat());
      for (const std::string& line : lines) out << line << '\n';
    }
    store = std::make_unique<CMonitorSettings>(monitor_dat());
    manager = std::make_unique<CPublishPathManager>(*store);
    manager->follow(&seeds);
  }

  std::string monitor_dat() const { return (tree_.path() / "dat" / "monitor.dat").string(); }
  // The saved store's value of the key (read from the file).
  std::string saved(const std::string& key) const {
    CMonitorSettings file(monitor_dat());
    return file.get_string(key, "<none>");
  }
  std::string media() const { return (tree_.path() / "media").string(); }
  // A file below media/ (a few bytes); its full path.
  std::string file(const std::string& relative) const {
    const std::filesystem::path path = tree_.path() / "media" / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "x";
    return path.string();
  }
  void write_seedhost(const std::string& text) const { std::ofstream(tree_.path() / "conf" / "seedhost.conf") << text; }

  static std::vector<std::string> rows_under(const std::string& dir) { return queryDBFilesUnder(dir); }

  kxtest::Temp_Dir tree_{"console-paths"};
  CSeedFileManager seeds;
  std::unique_ptr<CMonitorSettings> store;
  std::unique_ptr<CPublishPathManager> manager;
};

}  // namespace pathtest

#include "lookout/c2scomand/console_commands.h"

namespace pathtest {

struct Record {
  std::string path;
  bool published;
};

// Replaces the seed records as a seed list would.
inline void set_records(CSeedFileManager& seeds, const std::vector<Record>& records) {
  CmdGetSeedResp list;
  for (const Record& r : records) {
    SeedInfoItem item;
    item.filepath = r.path;
    item.status = r.published ? 1 : 0;
    list.m_seeds.push_back(item);
  }
  seeds.update_seed_file_info(list);
}

}  // namespace pathtest
