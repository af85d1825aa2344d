// Registration of published files with two real hubs on 127.0.0.1.
#include "platform/proactor/proactor.h"
#include "tessera/core/peer_identity.h"
#include "tessera/core/seed_host_app.h"
#include "tessera/hub/insert_bcid_command.h"
#include "tessera/hub/resource_report_handler.h"
#include "tests/peers/hub/test_hub.h"
#include "tests/platform/proactor/loopback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>

using test_peers::Bytes;
using test_peers::Hub_Behaviour;
using test_peers::Hub_Request;
using test_peers::Test_Hub;
namespace wire = test_peers::hub_wire;

namespace {

// A registration hub that answers Insert_Bcid with the results it is given, then with 1.
class Registration_Hub {
 public:
  Registration_Hub() : hub([this](const Hub_Request&) { return answer(); }) {}

  void results(std::deque<std::uint8_t> r) {
    std::lock_guard<std::mutex> lock(mutex);
    results_ = std::move(r);
  }
  void always(std::uint8_t r) {
    std::lock_guard<std::mutex> lock(mutex);
    always_ = r;
  }

  struct Insert {
    std::string peer_id, gcid, bcid, cid;
    std::uint64_t size;
  };
  std::vector<Insert> inserts() const {
    std::vector<Insert> out;
    for (const auto& r : hub.requests()) {
      EXPECT_TRUE(r.deciphered);
      EXPECT_EQ(r.command_id, Insert_Bcid_Command::COMMAND_ID);
      wire::Reader p{r.parameters};
      Insert i;
      i.peer_id = p.string();
      i.gcid = p.string();
      i.bcid = p.string();
      i.cid = p.string();
      i.size = p.u64();
      EXPECT_TRUE(p.ok);
      out.push_back(i);
    }
    return out;
  }
  // The CIDs in the order the hub received them.
  std::string order() const {
    std::string s;
    for (const auto& i : inserts()) s += i.cid.substr(0, 1);
    return s;
  }

  Test_Hub hub;

 private:
  Bytes answer() {
    std::lock_guard<std::mutex> lock(mutex);
    std::uint8_t r = always_;
    if (!results_.empty()) {
      r = results_.front();
      results_.pop_front();
    }
    Bytes p;
    wire::put_u8(p, r);
    return wire::p2s_body(Insert_Bcid_Resp_Command::COMMAND_ID, p);
  }
  std::mutex mutex;
  std::deque<std::uint8_t> results_;
  std::uint8_t always_ = 1;
};

// A file whose ids all start with its letter, so that orders read as words.
Resource_Report_Handler::Res file(char letter) {
  return {std::string(20, letter), std::string(40, static_cast<char>(letter + 1)),
          std::string(1, letter) + std::string(19, 'c'), 1000u + static_cast<unsigned char>(letter)};
}

class Hub_Registration : public ::testing::Test {
 protected:
  Resource_Report_Handler::Settings settings() {
    Resource_Report_Handler::Settings s;
    s.tel_host = "127.0.0.1";
    s.tel_port = tel.hub.port();
    s.cnc_host = "127.0.0.1";
    s.cnc_port = cnc.hub.port();
    s.command_timeout = ACE_Time_Value(0, 400 * 1000);
    s.retry_interval = retry;
    return s;
  }

  // Runs the loop until `done` holds; false when it did not within the limit.
  bool run_until(const std::function<bool()>& done) { return looptest::run_until(loop, done, std::chrono::seconds(20)); }
  void run_for(int ms) { looptest::run_for(loop, ms); }

  ACE_Time_Value retry{0, 300 * 1000};
  proactor::Proactor loop;
  Registration_Hub tel;
  Registration_Hub cnc;
};

}  // namespace

TEST_F(Hub_Registration, NewFileReachesBothHubsWithItsIdsAndThisServersPeerId) {
  Resource_Report_Handler handler(settings(), &loop);
  auto f = file('A');
  ASSERT_TRUE(handler.report(f.gcid, f.bcid, f.cid, f.file_size, true));
  ASSERT_TRUE(run_until([&] { return tel.inserts().size() == 1 && cnc.inserts().size() == 1; }));
  run_for(100);
  const SeedHostApp& app = SeedHostApp::instance();
  std::string peer_id = get_peer_id(app.get_upload_ip(), static_cast<std::uint16_t>(app.get_upload_port()));
  for (Registration_Hub* hub : {&tel, &cnc}) {
    auto inserts = hub->inserts();
    ASSERT_EQ(inserts.size(), 1u);
    EXPECT_EQ(inserts[0].peer_id, peer_id);
    EXPECT_EQ(inserts[0].peer_id.size(), 16u);
    EXPECT_EQ(inserts[0].gcid, f.gcid);
    EXPECT_EQ(inserts[0].bcid, f.bcid);
    EXPECT_EQ(inserts[0].cid, f.cid);
    EXPECT_EQ(inserts[0].size, f.file_size);
  }
}

TEST_F(Hub_Registration, PriorityFilesGoFirstOnBothHubs) {
  Resource_Report_Handler handler(settings(), &loop);
  // W is in flight when the others arrive; P comes last but has priority.
  for (auto [letter, priority] : {std::pair{'W', false}, {'A', false}, {'B', false}, {'P', true}}) {
    ASSERT_TRUE(handler.report_res(file(letter), priority));
  }
  ASSERT_TRUE(run_until([&] { return tel.inserts().size() == 4 && cnc.inserts().size() == 4; }));
  EXPECT_EQ(tel.order(), "WPAB");
  EXPECT_EQ(cnc.order(), "WPAB");
}

// A refused file waits for the next tick while other files go on; the other hub is not held up.
TEST_F(Hub_Registration, RefusedFileIsRetriedAfterAPauseBehindTheOthers) {
  tel.results({0});
  Resource_Report_Handler handler(settings(), &loop);
  handler.report_res(file('X'), false);
  handler.report_res(file('Y'), false);
  ASSERT_TRUE(run_until([&] { return tel.inserts().size() == 3 && cnc.inserts().size() == 2; }));
  run_for(2 * 300);
  EXPECT_EQ(tel.order(), "XYX");
  EXPECT_EQ(cnc.order(), "XY");
}

TEST_F(Hub_Registration, HubThatKeepsRefusingIsAskedOncePerTick) {
  tel.always(0);
  Resource_Report_Handler handler(settings(), &loop);
  auto start = std::chrono::steady_clock::now();
  handler.report_res(file('X'), false);
  ASSERT_TRUE(run_until([&] { return tel.inserts().size() >= 3; }));
  run_for(3 * 300);
  auto elapsed = std::chrono::steady_clock::now() - start;
  auto ticks = elapsed / std::chrono::milliseconds(300);
  EXPECT_LE(static_cast<long>(tel.inserts().size()), ticks + 2);
  EXPECT_EQ(cnc.order(), "X");
}

// Lost to the network, cut short or answered with garbage: the file is sent again and lands.
TEST_F(Hub_Registration, FileLostOnTheWayIsRetried) {
  for (Hub_Behaviour b : {Hub_Behaviour::close_after_request, Hub_Behaviour::silent,
                          Hub_Behaviour::garbage_body, Hub_Behaviour::close_at_once}) {
    SCOPED_TRACE(static_cast<int>(b));
    Registration_Hub tel_hub;
    tel_hub.hub.script({b});
    auto s = settings();
    s.tel_port = tel_hub.hub.port();
    Resource_Report_Handler handler(s, &loop);
    handler.report_res(file('X'), true);
    ASSERT_TRUE(run_until([&] { return tel_hub.hub.connections() == 2 && tel_hub.inserts().size() >= 1; }));
    run_for(200);
    EXPECT_EQ(tel_hub.hub.connections(), 2);
    EXPECT_EQ(tel_hub.order().back(), 'X');
  }
}

// After an I/O error the hub rests, its file not sent again before the retry tick (a minute
// here, beyond the test), but the next hand-over starts it at once.
TEST_F(Hub_Registration, HandOverAfterAnIoErrorGoesOutAtOnce) {
  retry = ACE_Time_Value(60);
  tel.hub.script({Hub_Behaviour::close_after_request});
  Resource_Report_Handler handler(settings(), &loop);
  handler.report_res(file('A'), false);
  ASSERT_TRUE(run_until([&] { return tel.inserts().size() == 1 && cnc.inserts().size() == 1; }));
  run_for(300);
  EXPECT_EQ(tel.hub.connections(), 1);
  handler.report_res(file('B'), false);
  ASSERT_TRUE(run_until([&] { return tel.inserts().size() == 2 && cnc.inserts().size() == 2; }));
  run_for(300);
  EXPECT_EQ(tel.order(), "AB");
  EXPECT_EQ(cnc.order(), "AB");
}

TEST_F(Hub_Registration, RecordsNoHubCouldRegisterAreRefused) {
  Resource_Report_Handler handler(settings(), &loop);
  auto good = file('G');
  struct Case {
    const char* what;
    Resource_Report_Handler::Res res;
  } cases[] = {
      {"short gcid", {good.gcid.substr(1), good.bcid, good.cid, good.file_size}},
      {"long cid", {good.gcid, good.bcid, good.cid + "x", good.file_size}},
      {"empty cid", {good.gcid, good.bcid, "", good.file_size}},
      {"no bcids", {good.gcid, "", good.cid, good.file_size}},
      {"size 0", {good.gcid, good.bcid, good.cid, 0}},
  };
  for (const auto& c : cases) EXPECT_FALSE(handler.report_res(c.res, true)) << c.what;
  run_for(2 * 300);
  EXPECT_EQ(tel.hub.connections(), 0);
  EXPECT_EQ(cnc.hub.connections(), 0);
}
