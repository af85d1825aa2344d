// A temporary install tree for the catalogue tests: bin/ is the working directory, so the
// catalogue's "../dat/seedfiles.dat", "../dat/published" and "../sysfile/" land inside it.
#pragma once

#include "tessera/catalogue/download_counting.h"
#include "tessera/catalogue/seed_file_info.h"
#include "tessera/catalogue/seed_file_list.h"
#include "tessera/core/seed_host_app.h"
#include "tests/support/sqlite_file.h"
#include "tests/tessera/catalogue_support/test_files.h"
#include "tests/tessera/config/install_tree.h"

#include <mutex>
#include <string>
#include <vector>

namespace catalogue_test {

// What the catalogue told the download counting, one line per call: "reg <CID hex> <size>",
// "unreg ...", "query ... <uploaded>", "cancel <mid>".
class Counting_Record : public Download_Counting {
 public:
  void register_cid_downtimes(const std::uint8_t* cid, std::size_t length, std::uint64_t size) override {
    add("reg " + hex(cid, length) + " " + std::to_string(size));
  }
  void unregister_cid_downtimes(const std::uint8_t* cid, std::size_t length, std::uint64_t size) override {
    add("unreg " + hex(cid, length) + " " + std::to_string(size));
  }
  void query_cid_downtimes(const std::uint8_t* cid, std::size_t length, std::uint64_t size, std::uint64_t uploaded,
                           const std::uint32_t*) override {
    add("query " + hex(cid, length) + " " + std::to_string(size) + " " + std::to_string(uploaded));
  }
  void cancel_movie(std::uint32_t mid) override { add("cancel " + std::to_string(static_cast<std::int32_t>(mid))); }

  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(calls_, {});
  }

 private:
  void add(std::string call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

class Catalogue_Tree : public Install_Tree {
 protected:
  void SetUp() override {
    Install_Tree::SetUp();
    for (const char* sub : {"sysfile", "media", "repeat", "stat"}) std::filesystem::create_directories(root_ / sub);
    settings("");
  }

  // Loads seedhost.conf with the extra lines, then the tree's folders (the first line of a key
  // wins, so the extra lines may override them).
  void settings(const std::string& extra) {
    write("conf/seedhost.conf",
          extra +
          "system.file.path=../sysfile/\n"
          "seedhost.repeat.file.dir=../repeat/\n"
          "seedhost.hub.tel.host=127.0.0.1\nseedhost.hub.tel.port=9\n"
          "seedhost.hub.cnc.host=127.0.0.1\nseedhost.hub.cnc.port=9\n");
    SeedHostApp& app = SeedHostApp::instance();
    app.set_config_file_name("../conf/seedhost.conf");
    ASSERT_TRUE(app.load_conf());
  }

  // The 20 bytes of an id: the letter, then its position.
  static std::array<std::uint8_t, 20> id(char letter) {
    std::array<std::uint8_t, 20> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(letter + (i == 0 ? 0 : i));
    return out;
  }
  static std::string id_hex(char letter) {
    auto bytes = id(letter);
    return hex(bytes.data(), bytes.size());
  }

  // A published record of a media path below the tree's media/ (the file need not exist).
  SeedFileInfo record(const std::string& rel, char cid, char gcid, std::uint64_t size = 1000,
                      std::int32_t mid = SeedFileInfo::MID_PUBLISHED) const {
    auto c = id(cid);
    auto g = id(gcid);
    SeedFileInfo r("666", media(rel), size, c.data(), 20, g.data(), 20, 0, 100);
    r.mid = mid;
    return r;
  }
  std::string media(const std::string& rel) const { return path("media/" + rel); }
  // Creates the media file itself.
  std::string make_media(const std::string& rel, std::uint64_t size = 1000) {
    std::filesystem::create_directories(std::filesystem::path(media(rel)).parent_path());
    make_test_file(media(rel), size, 7);
    return media(rel);
  }

  // The seed index record of a media path, named as the console names it.
  std::string index_path(const std::string& media_path, const char* ext = ".idx") const {
    std::string name = media_path + ext;
    for (char& c : name) {
      if (c == '/' || c == '\\' || c == ':') c = '_';
    }
    return path("sysfile/" + name);
  }

  // Rows as the data transmission service reads them: "GCID CID size path".
  std::vector<std::string> published_rows() const {
    std::vector<std::string> rows = kxtest::sqlite_rows(
        path("dat/published"), "select hex( gcid ), hex( cid ), file_size, file_path from published_movies;");
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  std::string row_of(const SeedFileInfo& r) const {
    return hex(r.gcid.data(), 20) + " " + r.cid_hex() + " " + std::to_string(r.filesize) + " " + r.path;
  }

  static std::vector<std::string> paths_of(const std::vector<SeedFileInfo>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.path);
    return out;
  }
};

}  // namespace catalogue_test
