// The whole set replaced by the publish service's seed list: request 8 through the command
// worker against a scripted monitor port.
#include "tests/lookout/seed_files/seed_fixture.h"

#include "lookout/core/monitor_cmd_handler.h"
#include "lookout/core/request.h"
#include "tests/peers/c2s/fake_monitor_server.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>

namespace seedtest {
namespace {

// Runs a real command worker between a scripted server and the manager. A test calls serve() to
// choose the reply, then sync() to send the request and wait, and afterwards compares the records
// with the counts of notifications and recounts.
class SeedSync : public ::testing::Test {
 protected:
  void SetUp() override {
    manager.add_listener(&listener);
    CSeedFileManager::set_recount_hook([this](CSeedFileManager&) { ++recounts; });
  }
  void TearDown() override {
    // The worker goes first because its thread can still call the manager, the hook and the
    // listener, which are taken away in the next lines.
    if (worker) worker->stop();
    CSeedFileManager::set_recount_hook(nullptr);
    manager.remove_listener(&listener);
  }

  // Answers every request with `reply`, and starts a worker that feeds the manager.
  void serve(c2speer::Reply reply) {
    // The server comes first because its port is needed for the settings file, and that file has
    // to be in place before the worker is built.
    server = std::make_unique<c2speer::Fake_Monitor_Server>([reply](const c2speer::Request_Frame&) { return reply; });
    std::ofstream(tree.root() / "conf" / "seedhost.conf") << "seedhost.monitor.port=" << server->port() << "\n";
    worker = std::make_unique<CMonitorCmdHandler>(2);
    // Attached before the start, so that the manager is connected by the time the worker handles
    // its first request.
    manager.attach_worker(*worker);
    worker->start();
  }

  // request_seed_info, then a request of our own behind it: the worker runs them in order, so
  // once ours completes, everything the first one does has been done.
  void sync() {
    manager.request_seed_info();
    auto marker = std::make_unique<Request>(7, 0);
    // A promise cannot be copied, so the completion shares it through a pointer, which also keeps
    // it alive if the wait below gives up first.
    auto done = std::make_shared<std::promise<void>>();
    // The result is ignored: in the closed-connection case this request fails too, and its
    // completion still marks the end.
    marker->completion.add([done](int) { done->set_value(); });
    std::future<void> finished = done->get_future();
    worker->push(std::move(marker));
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  }

  // Copies the records in the order the manager visits them, sorted by path, so tests can address
  // them by index.
  std::vector<SeedFileRecord> records() const {
    std::vector<SeedFileRecord> out;
    manager.for_each_record([&](const SeedFileRecord& r) { out.push_back(r); });
    return out;
  }

  Seed_Tree tree;
  CSeedFileManager manager;
  Counting_Listener listener;
  std::atomic<int> recounts{0};
  std::unique_ptr<c2speer::Fake_Monitor_Server> server;
  std::unique_ptr<CMonitorCmdHandler> worker;
};

TEST_F(SeedSync, SeedListReplacesTheRecordsAndListenersHearTwice) {
  // Absent from the list below, so it must be gone afterwards. This lookup itself causes no
  // notification and no recount, as the counts at the end show.
  manager.get_seed_file_info("/old/gone.rm");
  // Of this record only the time may come through: the list's status wins over mid 0, and its URL
  // over the one here.
  tree.write_idx("/m/a.rm", {{"mid", "0"}, {"last_modify_time", "8589934592"}, {"quma_url", "from idx"}});
  serve(c2speer::answer(132, seed_answer({
                                 {"/m/b.rm", 10, 5, 7, "url-b", ""},         // status 7: a new record stays 0
                                 {"/m/a.rm", 100, 300, 0, "url-a1", "adv1"},  // repeated below
                                 {"/m/c.rm", 30, 9, 1, "url-c", ""},
                                 {"/m/a.rm", 200, 400, 1, "url-a2", "adv2"},
                             })));
  sync();
  const std::vector<SeedFileRecord> got = records();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].path, "/m/a.rm");
  EXPECT_EQ(got[0].size, 200u) << "the later entry holds";
  EXPECT_EQ(got[0].bitrate, 400u) << "the bit rate is taken as sent";
  // Status 1 in the list becomes state 2 here.
  EXPECT_EQ(got[0].state, 2u);
  EXPECT_EQ(got[0].quma_url, "url-a2") << "the list's URL, not the record's";
  EXPECT_EQ(got[0].buf_adv, "adv2");
  EXPECT_EQ(got[0].pause_adv + got[0].running_adv + got[0].text_adv, "pauseruntext");
  EXPECT_EQ(got[0].last_modify_time, 8589934592ull) << "from the .idx record, 64 bits";
  EXPECT_EQ(got[1].path, "/m/b.rm");
  EXPECT_EQ(got[1].state, 0u);
  EXPECT_EQ(got[1].last_modify_time, 0u) << "no .idx record";
  EXPECT_EQ(got[2].state, 2u);
  EXPECT_EQ(listener.heard, 2) << "the update and the completion";
  EXPECT_EQ(recounts, 1);
}

TEST_F(SeedSync, RepeatedPathKeepsTheEarlierStateWhenTheLaterStatusIsUnknown) {
  // Status 1 sets state 2; the unknown status 5 of the second entry leaves that alone but still
  // replaces the size. On a new record an unknown status leaves 0.
  serve(c2speer::answer(132, seed_answer({{"/m/a.rm", 1, 0, 1, "", ""}, {"/m/a.rm", 2, 0, 5, "", ""}})));
  sync();
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(records()[0].state, 2u);
  EXPECT_EQ(records()[0].size, 2u);
}

TEST_F(SeedSync, EmptyListEmptiesTheRecords) {
  manager.get_seed_file_info("/m/a.rm");
  // A successful answer with a count of zero is a real list, so it clears the records, unlike a
  // failed request.
  serve(c2speer::answer(132, seed_answer({})));
  sync();
  EXPECT_EQ(manager.record_count(), 0u);
  EXPECT_EQ(listener.heard, 2);
}

TEST_F(SeedSync, FailedRequestLeavesTheRecordsAndListenersHearOnce) {
  const struct {
    const char* what;
    c2speer::Reply reply;
  } cases[] = {
      {"result 1", c2speer::answer(132, kxtest::le(1, 2))},
      {"closed without an answer", c2speer::close_silently()},
  };
  manager.get_seed_file_info("/m/kept.rm");
  for (const auto& c : cases) {
    // The previous round's worker must be stopped before serve() replaces its server, and before
    // the listener's count is reset.
    if (worker) worker->stop();
    listener.heard = 0;
    serve(c.reply);
    sync();
    EXPECT_EQ(manager.record_count(), 1u) << c.what;
    // Only the completion is heard, since nothing was updated.
    EXPECT_EQ(listener.heard, 1) << c.what;
    // This count is not reset between rounds, so it also proves that the earlier failure caused no
    // recount.
    EXPECT_EQ(recounts, 0) << c.what;
  }
}

TEST_F(SeedSync, WithoutAWorkerNothingIsRequested) {
  // No serve() here, so no worker is attached: the call returns without a request and without
  // telling listeners of a completion.
  manager.request_seed_info();
  EXPECT_EQ(listener.heard, 0);
}

}  // namespace
}  // namespace seedtest
