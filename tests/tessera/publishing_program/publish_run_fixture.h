// The publish service as a test runs it: an install tree with a media folder, started and stopped
// through the service manager, asked for scans and file operations on its monitor port, and
// what its files say about the published files, read the way the console reads them.
#pragma once

#include "program_fixture.h"

#include "common/record_name.h"
#include "platform/service/service_manager.h"
#include "tests/support/sqlite_file.h"
#include "tests/tessera/catalogue_support/test_files.h"
#include "tests/tessera/monitor/monitor_wire_client.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace publish_run {

using namespace svc;
using kxtest::concat;
using kxtest::counted;
using kxtest::le;

inline std::string read(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The fields of a catalogue line: url mid {|} CID {|} GCID {|} path {|} size {|} ... {|} mid ...
inline std::vector<std::string> catalogue_fields(const std::string& line) {
  std::vector<std::string> f;
  for (std::size_t at = 0;;) {
    std::size_t next = line.find("{|}", at);
    f.push_back(line.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) break;
    at = next + 3;
  }
  return f;
}

// The state line ("mid=...") of a seed index record's text; empty when it has none.
inline std::string record_mid(const std::string& record_text) {
  const std::size_t at = record_text.find("\nmid=");
  if (at == std::string::npos) return {};
  return record_text.substr(at + 5, record_text.find('\n', at + 5) - at - 5);
}

class Publish_Run : public Program_Test {
 protected:
  // The record file of a media path, found as the console finds it.
  std::string record(const std::string& media_path, const char* ext) const {
    return media_record_path(tree_ + "/sysfile/", media_path, ext);
  }

  void SetUp() override {
    Program_Test::SetUp();
    media_ = tree_ + "/media";
    port_ = kxtest::closed_port();
    write_settings("");
  }

  // The test's main settings, with `extra` lines after them.
  void write_settings(const std::string& extra) {
    write("conf/seedhost.conf", "# test settings\nreport.domain=127.0.0.1\nsystem.file.path=../sysfile/\n"
                                "seedhost.monitor.port=" + std::to_string(port_) + "\n"
                                "seedhost.output.url.inertval.second=1\n" + extra);
  }

  // A file operation of the console (FileOpCmd: op, then one path) and its answer.
  void file_op(std::uint8_t op, const std::string& path, bool is_dir = false) {
    std::unique_ptr<monitortest::Wire_Client> client = monitortest::connect_when_listening(port_);
    ASSERT_TRUE(client->connected());
    client->send(file_op_frame(op, path, is_dir));
    auto answer = client->read_frame();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->type, 136);
  }
  static kxtest::Bytes file_op_frame(std::uint8_t op, const std::string& path, bool is_dir = false) {
    return monitortest::frame(135, concat({le(op, 1), le(1, 4), le(is_dir ? 1 : 0, 1), counted(path)}));
  }
  static constexpr std::uint8_t k_cancel = 1;
  static constexpr std::uint8_t k_publish = 2;

  // Path to CID, and path to mid, of the catalogue file's lines.
  std::map<std::string, std::string> catalogue_cids() const { return catalogue_column(1); }
  std::map<std::string, std::string> catalogue_mids() const { return catalogue_column(6); }
  std::map<std::string, std::string> catalogue_column(std::size_t field) const {
    std::map<std::string, std::string> out;
    std::istringstream catalogue(read(tree_ + "/dat/seedfiles.dat"));
    std::string line;
    while (std::getline(catalogue, line)) {
      const std::vector<std::string> f = catalogue_fields(line);
      if (f.size() > std::max<std::size_t>(field, 3)) out[f[3]] = f[field];
    }
    return out;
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
    std::vector<std::string> rows = kxtest::sqlite_rows(
        tree_ + "/dat/published", "select hex(gcid), hex(cid), file_size, file_path from published_movies;");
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
      const std::vector<std::string> f = catalogue_fields(line);
      if (f.size() < 5) return {};
      const std::string& cid = f[1];
      const std::string& gcid = f[2];
      const std::string& path = f[3];
      const std::string& size = f[4];
      const std::string idx = read(record(path, ".idx"));
      if (idx.find("CID=" + cid + "\n") == std::string::npos) return {};
      if (idx.find("GCID=" + gcid + "\n") == std::string::npos) return {};
      if (!std::filesystem::exists(record(path, ".qcid"))) return {};
      if (std::count(rows.begin(), rows.end(), gcid + " " + cid + " " + size + " " + path) != 1) return {};
      std::string play_path = path;  // play URLs fold ':' into '_'
      std::replace(play_path.begin(), play_path.end(), ':', '_');
      if (urls.find("/" + cid + "/" + size + play_path + "\r\n") == std::string::npos) return {};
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

}  // namespace publish_run
