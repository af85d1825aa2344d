// A directory that the console publishes, in the running publish service: each file's GCID
// and BCIDs come from the resource hub when it answers and are computed from the file when it
// does not, here because the hub stays silent past the request's deadline; either way the file
// is then registered with both registration hubs under those ids.
#include "program_fixture.h"

#include "platform/service/service_manager.h"
#include "tessera/catalogue/file_util.h"
#include "tests/peers/hub/resource_hub.h"
#include "tests/support/sqlite_file.h"
#include "tests/tessera/catalogue_support/test_files.h"
#include "tests/tessera/monitor/monitor_wire_client.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

using namespace svc;
using kxtest::concat;
using kxtest::counted;
using kxtest::le;
using test_peers::Hub_Behaviour;
using test_peers::Hub_Request;
using test_peers::Resource_Answer;
using test_peers::Resource_Hub;
using test_peers::Test_Hub;
namespace wire = test_peers::hub_wire;

namespace {

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using kxtest::hex;

// The identifiers of a file as its ".qcid" record holds them: block count at 4, CID at 8,
// GCID at 28, the BCIDs from 48.
struct Qcid {
  std::string cid, gcid, bcids;
};
std::optional<Qcid> read_qcid(const std::string& path) {
  const std::string r = read(path);
  if (r.size() < 68) return std::nullopt;
  std::uint32_t n = 0;
  for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(r[4 + i]);
  if (r.size() != 68 + 20 * std::size_t{n}) return std::nullopt;
  return Qcid{r.substr(8, 20), r.substr(28, 20), r.substr(48, 20 * std::size_t{n})};
}

// The identifiers computed from the file itself.
Qcid computed(const std::string& path) {
  std::uint8_t cid[20], gcid[20];
  std::uint32_t cid_len = 20, gcid_len = 20, blocks = 0;
  std::vector<std::uint8_t> bcids;
  EXPECT_EQ(FileUtil::calc_cid(path, cid, cid_len), FileUtil::kDone);
  EXPECT_EQ(FileUtil::calc_gcid(path, gcid, gcid_len, blocks, &bcids), FileUtil::kDone);
  return {std::string(reinterpret_cast<char*>(cid), 20), std::string(reinterpret_cast<char*>(gcid), 20),
          std::string(bcids.begin(), bcids.begin() + 20 * blocks)};
}

// A registration hub's answer to every Insert_Bcid (2013): registered (2014, result 1).
test_peers::Bytes registered(const Hub_Request&) { return wire::p2s_body(2014, {1}); }

// The Insert_Bcid requests a registration hub read, by CID: peer id, GCID, BCIDs and size.
struct Insert {
  std::string peer_id, gcid, bcids;
  std::uint64_t size = 0;
};
std::map<std::string, Insert> inserts(const Test_Hub& hub) {
  std::map<std::string, Insert> by_cid;
  for (const Hub_Request& r : hub.requests()) {
    EXPECT_TRUE(r.deciphered);
    EXPECT_EQ(r.version, 54u);
    EXPECT_EQ(r.command_id, 2013u);
    wire::Reader p{r.parameters};
    Insert i;
    i.peer_id = p.string();
    i.gcid = p.string();
    i.bcids = p.string();
    const std::string cid = p.string();
    i.size = p.u64();
    EXPECT_TRUE(p.ok && p.at == r.parameters.size());
    by_cid[cid] = i;
  }
  return by_cid;
}

class Publish_By_Directory : public Program_Test {
 protected:
  std::string add_media(const std::string& rel, std::uint64_t size, std::uint32_t seed) {
    const std::string path = tree_ + "/media/" + rel;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    catalogue_test::make_test_file(path, size, seed);
    return path;
  }
  std::string record(const std::string& media_path, const char* ext) const {
    std::string name = media_path + ext;
    std::replace(name.begin(), name.end(), '/', '_');
    return tree_ + "/sysfile/" + name;
  }

  // The console's request to publish new files (FileOpCmd, operation 0) with one directory,
  // and its answer (FileOpCmdResp). The listener opens just after the running state.
  void publish_directory(std::uint16_t port, const std::string& dir) {
    std::unique_ptr<monitortest::Wire_Client> client = monitortest::connect_when_listening(port);
    ASSERT_TRUE(client->connected());
    client->send(monitortest::frame(135, concat({le(0, 1), le(1, 4), le(1, 1), counted(dir)})));
    auto answer = client->read_frame();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->type, 136);
  }

  // "GCID CID" of each row of the publish database, by path.
  std::map<std::string, std::string> published_rows() const {
    std::map<std::string, std::string> rows;
    for (const std::string& row :
         kxtest::sqlite_rows(tree_ + "/dat/published", "select hex(gcid), hex(cid), file_path from published_movies;")) {
      const std::size_t path_at = row.find(' ', row.find(' ') + 1) + 1;
      rows[row.substr(path_at)] = row.substr(0, path_at - 1);
    }
    return rows;
  }
};

}  // namespace

TEST_F(Publish_By_Directory, IdsComeFromTheHubsAnswerOrTheFileAndReachBothRegistrationHubs) {
  const std::string answered = add_media("a.rm", 300000, 1);
  const std::string unanswered = add_media("b.rmvb", 400000, 2);
  const Qcid own_a = computed(answered);
  const Qcid own_b = computed(unanswered);
  const std::string hub_gcid(20, 'G');
  const std::string hub_bcids = std::string(20, '1') + std::string(20, '2') + std::string(20, '3');

  Resource_Hub hub;
  hub.set_answerer([&](const std::string& cid, std::uint64_t size) {
    return Resource_Answer{size, cid, hub_gcid, hub_bcids};
  });
  // The files go to the hub in path order: the first is answered, the second never.
  hub.hub.script({Hub_Behaviour::answer, Hub_Behaviour::silent});
  Test_Hub tel(registered);
  Test_Hub cnc(registered);
  const std::uint16_t monitor_port = kxtest::closed_port();
  write("conf/seedhost.conf", "# test settings\nreport.domain=127.0.0.1\nsystem.file.path=../sysfile/\n"
                              "seedhost.monitor.port=" + std::to_string(monitor_port) + "\n"
                              "seedhost.hub.resource.host=127.0.0.1\n"
                              "seedhost.hub.resource.port=" + std::to_string(hub.hub.port()) + "\n"
                              "seedhost.hub.tel.host=127.0.0.1\n"
                              "seedhost.hub.tel.port=" + std::to_string(tel.port()) + "\n"
                              "seedhost.hub.cnc.host=127.0.0.1\n"
                              "seedhost.hub.cnc.port=" + std::to_string(cnc.port()) + "\n"
                              "seedhost.hub.command.timeout.seconds=1\n");
  ASSERT_EQ(tessera("-i").exit_code, 0);
  auto service = publish_service();
  ASSERT_TRUE(service);
  ASSERT_TRUE(start_service(*service)) << last_error_message();
  wait_for_state(*service, SERVICE_RUNNING);

  publish_directory(monitor_port, tree_ + "/media");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((published_rows().size() < 2 || tel.requests().size() < 2 || cnc.requests().size() < 2) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  Service_Status status;
  ASSERT_TRUE(control_service(*service, SERVICE_CONTROL_STOP, status)) << last_error_message();
  EXPECT_EQ(wait_for_state(*service, SERVICE_STOPPED).win32_exit_code, 0u);

  const auto queries = hub.queries();
  ASSERT_EQ(queries.size(), 2u);
  EXPECT_TRUE(queries[0].well_formed);
  EXPECT_EQ(queries[0].cid, own_a.cid);
  EXPECT_EQ(queries[0].file_size, 300000u);
  EXPECT_EQ(queries[1].cid, own_b.cid);

  struct Expected {
    const std::string& path;
    const Qcid ids;
  } expected[] = {{answered, {own_a.cid, hub_gcid, hub_bcids}}, {unanswered, own_b}};
  const auto rows = published_rows();
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.path);
    ASSERT_EQ(rows.count(e.path), 1u);
    EXPECT_EQ(rows.at(e.path), hex(e.ids.gcid) + " " + hex(e.ids.cid));
    EXPECT_NE(read(record(e.path, ".idx")).find("GCID=" + hex(e.ids.gcid) + "\n"), std::string::npos);
    auto qcid = read_qcid(record(e.path, ".qcid"));
    ASSERT_TRUE(qcid);
    EXPECT_EQ(qcid->cid, e.ids.cid);
    EXPECT_EQ(qcid->gcid, e.ids.gcid);
    EXPECT_EQ(qcid->bcids, e.ids.bcids);
    for (const Test_Hub* registration : {&tel, &cnc}) {
      const auto by_cid = inserts(*registration);
      ASSERT_EQ(by_cid.count(e.ids.cid), 1u);
      const Insert& i = by_cid.at(e.ids.cid);
      EXPECT_EQ(i.gcid, e.ids.gcid);
      EXPECT_EQ(i.bcids, e.ids.bcids);
      EXPECT_EQ(i.size, std::filesystem::file_size(e.path));
      // The same peer id, this server's, in every registration.
      EXPECT_EQ(i.peer_id.size(), 16u);
      EXPECT_EQ(i.peer_id, inserts(tel).begin()->second.peer_id);
    }
  }
  EXPECT_NE(log().find("on io error, err=110"), std::string::npos);
}
