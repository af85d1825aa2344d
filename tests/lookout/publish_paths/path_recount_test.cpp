// The recount thread (through the UI sink), and the list changed on one thread while another
// recounts (run under TSan).
#include "tests/lookout/publish_paths/path_fixture.h"

#include "lookout/core/ui_sink.h"
#include "tests/lookout/support/snapshot_rows.h"
#include "tests/support/wait_for.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace pathtest {
namespace {

// A main window whose refresh can be held until the test lets it go.
class Held_Sink : public UiSink {
 public:
  // Runs on the recount thread: counts the call, wakes wait_refreshes, then blocks until release.
  // Waiting gives up lock_, so the test can call refreshes and release meanwhile. Nothing sets
  // released_ back, so later calls return at once.
  void refresh_path_info() override {
    std::unique_lock<std::mutex> hold(lock_);
    ++refreshes_;
    changed_.notify_all();
    changed_.wait(hold, [this] { return released_; });
  }
  void update_publish_progress(const PublishProgress&) override {}
  void sync_seed_file_info() override {}

  void release() {
    std::lock_guard<std::mutex> hold(lock_);
    released_ = true;
    changed_.notify_all();
  }
  int refreshes() {
    std::lock_guard<std::mutex> hold(lock_);
    return refreshes_;
  }
  // The condition is tested before waiting, so a refresh that came earlier still counts. The time
  // limit makes a refresh that never comes fail the test instead of hanging it.
  bool wait_refreshes(int n) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(30), [&] { return refreshes_ >= n; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int refreshes_ = 0;
  bool released_ = false;
};

class PathRecount : public Path_Fixture {
 protected:
  // Takes the window away before the base destructor ends the manager. The sink is a local of the
  // test body and is gone by now, so a test must have its recount finished before it returns.
  ~PathRecount() override { ui_sink::clear(); }
  bool wait_idle() {
    return kxtest::wait_for([this] { return manager->recount_finished(); }, std::chrono::seconds(30));
  }
};

TEST_F(PathRecount, RecountWalksTheFoldersThenRefreshesAndDropsARecountQueuedMeanwhile) {
  start();
  const std::string a = file("one/a.rm");
  const std::string b = file("two/b.rm");
  Held_Sink sink;
  ui_sink::set(&sink);
  manager->queue_path_update({media() + "/one"});
  // The refresh comes after the folder's rows are written, so they can be read as soon as it is
  // seen. The recount itself is now held inside the refresh and counts as running.
  ASSERT_TRUE(sink.wait_refreshes(1));
  EXPECT_EQ(rows_under(media() + "/one/"), std::vector<std::string>{a});

  manager->queue_path_update({media() + "/two"});  // the first still runs: dropped
  sink.release();
  ASSERT_TRUE(wait_idle());
  EXPECT_TRUE(rows_under(media() + "/two/").empty());
  // Still one refresh: the second request was dropped, not kept for later. It has to be queued
  // again below to take effect.
  EXPECT_EQ(sink.refreshes(), 1);

  manager->queue_path_update({media() + "/two"});
  ASSERT_TRUE(sink.wait_refreshes(2));
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(rows_under(media() + "/two/"), std::vector<std::string>{b});
}

TEST_F(PathRecount, WithoutAWindowARecountDoesNothing) {
  start();
  file("a.rm");
  kxtest::put_snapshot_rows({media() + "/stale.rm"});
  manager->queue_path_update({media()});
  ASSERT_TRUE(wait_idle());
  // The stale row stays and a.rm is not added, so the recount stopped before it touched the table.
  EXPECT_EQ(rows_under(media() + "/"), std::vector<std::string>{media() + "/stale.rm"});
}

TEST_F(PathRecount, EndingTheManagerJoinsARunningRecountBeforeItsMembersGo) {
  start();
  // 200 files spread over d0 to d19, walked three times, make it likely that the manager is ended
  // in the middle of a walk.
  for (int i = 0; i < 200; ++i) file("d" + std::to_string(i % 20) + "/f" + std::to_string(i) + ".rm");
  Held_Sink sink;
  // Released beforehand, since a refresh that blocked here would keep the manager's end waiting
  // for the thread for ever.
  sink.release();
  ui_sink::set(&sink);
  manager->queue_path_update({media(), media(), media()});
  manager.reset();  // stops the walk between files; the window is not called after a stop
  ui_sink::clear();
  SUCCEED();
}

TEST_F(PathRecount, ListChangesRaceRecounts) {
  start({"seedhost.seedfile.dir.list=/m/base"});
  std::vector<Record> records;
  for (int d = 0; d < 10; ++d) {
    for (int f = 0; f < 10; ++f) records.push_back({"/m/d" + std::to_string(d) + "/f" + std::to_string(f) + ".rm", f % 2 == 0});
  }
  kxtest::put_snapshot_rows({"/m/d1/f1.rm", "/m/d2/f2.rm"});
  std::atomic<bool> done{false};
  // Each round removes the folder it added, so after 30 rounds only /m/base can be left. This
  // thread alone sets done, which ends the other two loops.
  std::thread gui([&] {
    for (int round = 0; round < 30; ++round) {
      const std::string dir = "/m/d" + std::to_string(round % 10);
      std::string conflict;
      manager->add_path(dir, nullptr, &conflict);
      PathCount count;
      manager->get_path_info(dir, count);
      manager->get_path_infos();
      std::uint32_t total = 0, published = 0;
      manager->get_totals(total, published);
      manager->remove_path(dir);
    }
    done = true;
  });
  std::thread worker([&] {
    while (!done) set_records(seeds, records);
  });
  // Recounts from a third thread and also updates a single record, so that both ways into the
  // counts run against the list changes and the full replacement of the records.
  std::thread poller([&] {
    while (!done) {
      manager->update_publish_path_info();
      seeds.update_seed_file_info(std::string("/m/d3/f3.rm"));
    }
  });
  // gui is joined first because the others run until it has set done.
  gui.join();
  worker.join();
  poller.join();

  std::vector<std::string> listed;
  manager->get_publish_paths(listed);
  EXPECT_EQ(listed, std::vector<std::string>{"/m/base"});
}

}  // namespace
}  // namespace pathtest
