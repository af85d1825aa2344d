// A temporary install tree for the publishing tests: the catalogue tree (bin/ is the working
// directory; sysfile/, media/, stat/ beside it) with settings for publishing, a live catalogue
// of the test's own (its publish database is the tree's "../dat/published"), and the
// process-wide lists and records that publishing shares reset for each test.
#pragma once

#include "common/config/config_reader.h"
#include "tessera/catalogue/file_object_database.h"
#include "tessera/catalogue/forbid_filelist.h"
#include "tessera/catalogue/scanstat.h"
#include "tessera/catalogue/seed_file_list.h"
#include "tests/tessera/catalogue_list/catalogue_fixture.h"

#include <sys/stat.h>

#include <string>

namespace publishing_test {

using namespace catalogue_test;

class Publishing_Tree : public Catalogue_Tree {
 protected:
  void SetUp() override {
    Catalogue_Tree::SetUp();
    std::filesystem::create_directories(root_ / "timeout");
    publishing_settings("");
    ForbidFilelist::instance().set_file_name(path("forbid_filelist.conf"));
    ForbidFilelist::instance().load();
    scanstat::instance().reset();
    File_Object_Database::instance().release();
  }

  // The catalogue settings plus `extra` (whose lines win) and the publishing folders.
  void publishing_settings(const std::string& extra) {
    settings(extra + "seedhost.timeout.file.dir=../timeout/\n"
                     "seedhost.seedfile.last.loaded.indexfile=../stat/last_loaded_seedfiles\n"
                     "castfiles.pub.domain.url=pub.example.net\n");
  }
  // The root of the per-directory publish settings.
  void castfiles(const std::string& text) { write("conf/castfiles.conf", text); }

  // The key=value lines of a record file, as the console reads them.
  static ConfigReader read_record(const std::string& record_path) {
    ConfigReader record;
    record.load(record_path);
    return record;
  }
  static bool exists(const std::string& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0;
  }

  SeedFileList live;
};

}  // namespace publishing_test
