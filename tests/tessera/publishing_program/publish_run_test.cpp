// The publish service as it runs: a scan asked for on the monitor port publishes a media
// directory into the catalogue file, the records, the publish database and the play-URL file;
// a file added to the directory and a file removed from it follow at the next scan; a restart
// loads the catalogue without computing any identifier again.
#include "program_fixture.h"

#include "platform/service/service_manager.h"
#include "tests/tessera/catalogue_support/test_files.h"
#include "tests/tessera/monitor/monitor_wire_client.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace svc;
using kxtest::concat;
using kxtest::counted;
using kxtest::le;

namespace {

std::string read(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The record file of a media path, named as the console names it.
std::string record_name(const std::string& media_path, const char* ext) {
  std::string name = media_path + ext;
  std::replace(name.begin(), name.end(), '/', '_');
  return name;
}

class Publish_Run : public Program_Test {
 protected:
  void SetUp() override {
    Program_Test::SetUp();
    media_ = tree_ + "/media";
    port_ = kxtest::closed_port();
    write("conf/seedhost.conf", "# test settings\nreport.domain=127.0.0.1\nsystem.file.path=../sysfile/\n"
                                "seedhost.monitor.port=" + std::to_string(port_) + "\n"
                                "seedhost.output.url.inertval.second=1\n");
  }

  std::string add_media(const std::string& rel, std::uint64_t size, std::uint32_t seed) {
    const std::string path = media_ + "/" + rel;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    catalogue_test::make_test_file(path, size, seed);
    return path;
  }

  // The console's scan request (ScanDir, at once) and its answer (ScanDirResp, result 0).
  // The listener opens just after the service reports running: the first request may wait.
  void ask_for_scan() {
    std::unique_ptr<monitortest::Wire_Client> client = monitortest::connect_when_listening(port_);
    ASSERT_TRUE(client->connected());
    client->send(monitortest::frame(123, concat({le(1, 4), counted(media_)})));
    auto answer = client->read_frame();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->type, 124);
  }

  // "GCID CID size path" of every row, sorted.
  std::vector<std::string> published_rows() const {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((tree_ + "/dat/published").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* s = nullptr;
      if (sqlite3_prepare_v2(db, "select hex(gcid), hex(cid), file_size, file_path from published_movies;", -1, &s,
                             nullptr) == SQLITE_OK) {
        while (sqlite3_step(s) == SQLITE_ROW) {
          std::string row;
          for (int c = 0; c < 4; ++c) row += (c ? " " : "") + std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, c)));
          rows.push_back(row);
        }
      }
      sqlite3_finalize(s);
    }
    sqlite3_close(db);
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // What the service's files say about the published files: each catalogue line's CID, GCID,
  // size and path must agree with the file's records, its database row and its play URL.
  std::vector<std::string> described_files() const {
    std::vector<std::string> paths;
    std::istringstream catalogue(read(tree_ + "/dat/seedfiles.dat"));
    const std::string urls = read(tree_ + "/dat/auto_url.txt");
    const std::vector<std::string> rows = published_rows();
    std::string line;
    while (std::getline(catalogue, line)) {
      // url mid {|} CID {|} GCID {|} path {|} size {|} ...
      std::vector<std::string> f;
      for (std::size_t at = 0;;) {
        std::size_t next = line.find("{|}", at);
        f.push_back(line.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos) break;
        at = next + 3;
      }
      if (f.size() < 5) return {};
      const std::string& cid = f[1];
      const std::string& gcid = f[2];
      const std::string& path = f[3];
      const std::string& size = f[4];
      const std::string idx = read(tree_ + "/sysfile/" + record_name(path, ".idx"));
      if (idx.find("CID=" + cid + "\n") == std::string::npos) return {};
      if (idx.find("GCID=" + gcid + "\n") == std::string::npos) return {};
      if (!std::filesystem::exists(tree_ + "/sysfile/" + record_name(path, ".qcid"))) return {};
      if (std::count(rows.begin(), rows.end(), gcid + " " + cid + " " + size + " " + path) != 1) return {};
      if (urls.find("/" + cid + "/" + size + path + "\r\n") == std::string::npos) return {};
      paths.push_back(path);
    }
    if (rows.size() != paths.size()) return {};
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  bool wait_described(const std::vector<std::string>& expected) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (described_files() != expected) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }

  std::unique_ptr<Service> start() {
    auto service = publish_service();
    if (!service) return nullptr;
    EXPECT_TRUE(start_service(*service)) << last_error_message();
    wait_for_state(*service, SERVICE_RUNNING);
    return service;
  }
  void stop(Service& service) {
    Service_Status status;
    ASSERT_TRUE(control_service(service, SERVICE_CONTROL_STOP, status)) << last_error_message();
    status = wait_for_state(service, SERVICE_STOPPED);
    EXPECT_EQ(status.win32_exit_code, 0u);
  }
  static std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  std::string media_;
  unsigned short port_ = 0;
};

}  // namespace

TEST_F(Publish_Run, ScannedDirectoryIsPublishedFollowedAndReloadedWithoutHashing) {
  std::vector<std::string> files = {add_media("a.rm", 300000, 1), add_media("c.rmvb", 400000, 2),
                                    add_media("series/b.wmv", 500000, 3)};
  std::sort(files.begin(), files.end());
  ASSERT_EQ(tessera("-i").exit_code, 0);
  auto service = start();
  ASSERT_TRUE(service);

  ask_for_scan();
  ASSERT_TRUE(wait_described(files)) << read(tree_ + "/dat/seedfiles.dat");

  files.push_back(add_media("d.rm", 300000, 4));
  std::filesystem::remove(files[0]);
  files.erase(files.begin());
  std::sort(files.begin(), files.end());
  ask_for_scan();
  ASSERT_TRUE(wait_described(files)) << read(tree_ + "/dat/seedfiles.dat");
  stop(*service);

  struct stat before{};
  ASSERT_EQ(::stat((tree_ + "/sysfile/" + record_name(files[0], ".qcid")).c_str(), &before), 0);
  const std::size_t created = count(log(), "successfully create qcid file");
  EXPECT_EQ(created, 4u);

  service = start();
  ask_for_scan();  // the files are known: nothing to load
  ASSERT_TRUE(wait_described(files));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  stop(*service);
  const std::string text = log();
  EXPECT_NE(text.find("load from seedfiles.dat success"), std::string::npos);
  EXPECT_EQ(count(text, "successfully create qcid file"), created);
  EXPECT_EQ(count(text, "need scan file: "), 4u);  // once for each file that was ever new
  struct stat after{};
  ASSERT_EQ(::stat((tree_ + "/sysfile/" + record_name(files[0], ".qcid")).c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}
