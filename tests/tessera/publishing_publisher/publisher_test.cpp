// The Publisher: its worker's file objects, event 111 while objects wait, the hand-off of each
// file, the gathering of a publish request; the file objects and the GCID table; and the road
// of a console-published file through a stand-in of the publish mediator into the catalogue.
#include "platform/proactor/proactor.h"
#include "tessera/catalogue/file_list_updater.h"
#include "tessera/catalogue/file_object.h"
#include "tessera/catalogue/file_object_database.h"
#include "tessera/catalogue/file_object_database_proxy.h"
#include "tessera/catalogue/file_util.h"
#include "tessera/catalogue/publisher.h"
#include "tessera/catalogue/publisher_event.h"
#include "tessera/catalogue/scanstat.h"
#include "common/nlib/gid_table.h"
#include "tests/tessera/publishing_support/publishing_tree.h"
#include "tests/platform/proactor/loopback.h"
#include "tests/tessera/publishing_support/service_loop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

using namespace publishing_test;
using looptest::run_for;
using looptest::run_until;

namespace {

std::string cid_of(const std::string& path) {
  std::uint8_t cid[20];
  std::uint32_t len = 20;
  if (FileUtil::calc_cid(path, cid, len) != FileUtil::kDone) return {};
  return std::string(reinterpret_cast<char*>(cid), 20);
}

// Listens for event 111 the way the publish mediator does, and acts on each event.
class Event_Counter : public NLib::IEvent_Listener, public Publisher_Event_Listener {
 public:
  explicit Event_Counter(std::function<void()> on_each = {}) : on_each_(std::move(on_each)) {}
  void on_event(NLib::Event* e) override { translate_event(e); }
  void on_object_not_empty(Publisher_Event*) override {
    ++events;
    if (on_each_) on_each_();
  }
  int events = 0;

 private:
  std::function<void()> on_each_;
};

struct Hand_Off_Record {
  std::vector<Pub_Path_Entry> entries;
  std::uint32_t pending;
};

class Publisher_Test : public Publishing_Tree {
 protected:
  void TearDown() override {
    publisher.fini();
    Publishing_Tree::TearDown();
  }
  proactor::Proactor loop;
  std::vector<Hand_Off_Record> handed;
  Publisher publisher{&loop, [this](const std::vector<Pub_Path_Entry>& e, std::uint32_t pending) {
                        handed.push_back({e, pending});
                      }};
};

}  // namespace

TEST_F(Publisher_Test, WorkerMakesOneObjectPerPathInOrder) {
  const std::string a = make_media("a.rm", 300000);
  const std::string tiny = make_media("tiny.rm", 10);
  const std::string missing = media("missing.rm");
  publisher.add_files({a, "", tiny, missing});
  EXPECT_EQ(publisher.get_result_count(), 3u);  // waiting paths count before any is done

  publisher.init();
  ASSERT_TRUE(run_until(loop, [&] {
    File_Object first;
    return publisher.pop_result(first) == 0 && publisher.get_result_count() == 3;
  }));
  struct Expect {
    std::string path;
    std::string cid;
    std::uint64_t size;
  };
  const Expect expected[] = {{a, cid_of(a), 300000}, {tiny, "", 10}, {missing, "", File_Object::unreadable_size}};
  for (const Expect& e : expected) {
    ASSERT_TRUE(run_until(loop, [&] {
      File_Object o;
      return publisher.pop_result(o) == 0;
    }));
    File_Object o;
    ASSERT_EQ(publisher.pop_result(o), 0);
    EXPECT_EQ(o.get_path(), e.path);
    EXPECT_EQ(o.get_cid(), e.cid);
    EXPECT_EQ(o.get_file_size(), e.size);
    publisher.remove_first_result();
  }
  File_Object none;
  EXPECT_EQ(publisher.pop_result(none), -1);
  EXPECT_EQ(publisher.get_result_count(), 0u);
}

TEST_F(Publisher_Test, EventRepeatsWhileObjectsWaitAndEachPublishHandsOneFileOn) {
  const std::string a = make_media("a.rm", 300000);
  const std::string b = make_media("b.rm", 300000);
  Event_Counter counter([&] {
    // From the second event on, the files are taken, one per event.
    if (counter.events >= 2) publisher.publish_file_object();
  });
  publisher.add_event_listener(NLib::DE::objects_not_empty, &counter);
  publisher.add_files({a, b});
  publisher.init();
  ASSERT_TRUE(run_until(loop, [&] { return publisher.get_result_count() == 0; }));
  const int events = counter.events;
  EXPECT_EQ(events, 3);
  run_for(loop, 1200);  // nothing waits: no event
  EXPECT_EQ(counter.events, events);
  publisher.remove_event_listener(NLib::DE::objects_not_empty, &counter);

  ASSERT_EQ(handed.size(), 2u);
  EXPECT_EQ(handed[0].entries.size(), 1u);
  EXPECT_EQ(handed[0].entries[0].path, a);
  EXPECT_EQ(handed[0].entries[0].is_dir, 0);
  EXPECT_EQ(handed[0].pending, 1u);
  EXPECT_EQ(handed[1].entries[0].path, b);
  EXPECT_EQ(handed[1].pending, 0u);
}

TEST_F(Publisher_Test, PublishRequestQueuesTheFilesTheCatalogueHasNotLoaded) {
  make_media("dir/small.rm", 262143);
  make_media("dir/sub/big.rm", 262144);
  make_media("dir/loaded.rm", 300000);
  make_media("dir/not_loaded.rm", 300000);
  const std::string listed = make_media("listed.rm", 1000);
  live.add_seedfile_withcompare(record("dir/loaded.rm", 'A', 'B', 300000), false);
  live.add_seedfile_withcompare(record("dir/not_loaded.rm", 'C', 'D', 300000, SeedFileInfo::MID_NOT_LOADED), false);

  // The small file of the walk and the loaded file stay out; the listed file of any size and
  // the file held as not to be loaded go in. The entries with a path are taken for the walk.
  EXPECT_EQ(publisher.add_publish_dir({{1, media("dir")}, {0, listed}, {0, ""}}, live), 2);
  publisher.init();
  ASSERT_TRUE(run_until(loop, [&] { return publisher.get_result_count() == 3u; }));
  EXPECT_EQ(publisher.add_publish_dir({{0, ""}}, live), 0);
}

// The console's "publish new files" may name a tree of a hundred thousand files: the request
// is taken at once and the tree walked on the Publisher's own thread, never on the caller's
// (the service thread, whose listeners would stall for the whole walk).
TEST_F(Publisher_Test, APublishRequestIsWalkedOnThePublishersThread) {
  namespace fs = std::filesystem;
  for (int d = 0; d < 100; ++d) {
    const fs::path dir = fs::path(media("tree")) / std::to_string(d);
    fs::create_directories(dir);
    for (int f = 0; f < 1000; ++f) {
      const int fd = ::open((dir / (std::to_string(f) + ".rm")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      ::close(fd);
    }
  }
  make_media("tree/7/new.rm", 300000);
  make_media("tree/93/other.wmv", 300000);

  EXPECT_EQ(publisher.add_publish_dir({{1, media("tree")}}, live), 1);
  EXPECT_EQ(publisher.get_result_count(), 0u) << "nothing was walked on the calling thread";
  scanstat::instance().set_scan_stat(SCAN_SCANNING);
  publisher.init();
  ASSERT_TRUE(run_until(loop, [&] { return publisher.get_result_count() == 2u; }));

  // A walk that finds nothing new ends the scanning state the console's request began.
  live.add_seedfile_withcompare(record("tree/7/new.rm", 'A', 'B', 300000), false);
  live.add_seedfile_withcompare(record("tree/93/other.wmv", 'C', 'D', 300000), false);
  scanstat::instance().set_scan_stat(SCAN_IDLE);
  scanstat::instance().set_scan_stat(SCAN_SCANNING);
  EXPECT_EQ(publisher.add_publish_dir({{1, media("tree/7")}}, live), 1);
  ASSERT_TRUE(run_until(loop, [&] {
    std::uint32_t stat = 0;
    std::int32_t filenum = 0, fileindex = 0, total = 0, current = 0;
    std::string file;
    scanstat::instance().get_scan_stat(stat, filenum, fileindex, file, total, current);
    return stat == SCAN_IDLE;
  }));
  EXPECT_EQ(publisher.get_result_count(), 2u) << "the second walk queued nothing";
}

TEST_F(Publisher_Test, FiniDropsWhatWaitsAndEndsTheWorker) {
  publisher.init();
  std::vector<std::string> paths;
  for (int i = 0; i < 50; ++i) paths.push_back(make_media("f" + std::to_string(i) + ".rm", 300000));
  publisher.add_files(paths);
  publisher.fini();
  EXPECT_EQ(publisher.get_result_count(), 0u);
  publisher.add_files({paths[0]});  // after fini a path only waits
  run_for(loop, 100);
  File_Object o;
  EXPECT_EQ(publisher.pop_result(o), -1);
}

TEST(File_Object, SizeAndCidOfEachKindOfPath) {
  catalogue_test::Temp_Dir dir;
  const std::string big = dir.file("big.rmvb");
  make_test_file(big, 3221225472ull, 4, 0);  // 3 GiB, sparse
  const std::string tiny = dir.file("tiny.rm");
  write_file(tiny, "0123456789");
  File_Object o;
  o.set_path(big);
  o.compute_cid();
  o.compute_size();
  EXPECT_EQ(o.get_file_size(), 3221225472ull);
  EXPECT_EQ(o.get_cid(), cid_of(big));
  o.set_path(tiny);  // forgets what it knew
  EXPECT_TRUE(o.get_cid().empty());
  o.compute_cid();
  o.compute_size();
  EXPECT_TRUE(o.get_cid().empty());
  EXPECT_EQ(o.get_file_size(), 10u);
  o.set_path(dir.path().string());  // a directory cannot be read as a file
  o.compute_size();
  EXPECT_EQ(o.get_file_size(), File_Object::unreadable_size);
}

TEST(File_Object_Database, GcidsByCidAndSize) {
  File_Object_Database& db = File_Object_Database::instance();
  db.release();
  File_Object_Database_Proxy proxy(db);
  EXPECT_EQ(proxy.get_proxy_id(), NLib::GIDS::file_object_database_proxy);
  EXPECT_EQ(proxy.get_data(), &db);
  const std::string cid(20, 'c'), g1(20, '1'), g2(20, '2');
  EXPECT_EQ(proxy.find_gcid(cid, 100), "");
  proxy.update_gcid(cid, 100, g1);
  EXPECT_EQ(db.find_gcid(cid, 100), g1);
  EXPECT_EQ(db.find_gcid(cid, 101), "");  // another size is another file
  proxy.update_gcid(cid, 100, g2);
  EXPECT_EQ(proxy.find_gcid(cid, 100), g2);
  db.release();
  EXPECT_EQ(db.find_gcid(cid, 100), "");
}

namespace {

// The road of a file that the console publishes: Publisher, then (as the publish mediator
// does once the hub has answered) the GCID stored and the file handed on, the file-list
// updater, and the catalogue on the service loop.
class Console_Publish : public Publishing_Tree {};

}  // namespace

TEST_F(Console_Publish, HandedOnFileReachesTheCatalogueWithTheHubsGcid) {
  Service_Loop service(live);
  FileListUpdater updater(live);
  updater.set_running(true);
  ASSERT_TRUE(updater.start());
  proactor::Proactor loop;
  Publisher publisher(&loop, [&](const std::vector<Pub_Path_Entry>& e, std::uint32_t pending) {
    updater.add_dir_files(e, pending);
  });
  const std::string gcid(20, '\x47');
  int handed_on = 0;
  Event_Counter mediator([&] {
    File_Object first;
    while (publisher.pop_result(first) == 0) {
      File_Object_Database::instance().update_gcid(first.get_cid(), first.get_file_size(), gcid);
      publisher.publish_file_object();
      ++handed_on;
    }
  });
  publisher.add_event_listener(NLib::DE::objects_not_empty, &mediator);
  const std::string file = make_media("new/film.rmvb", 300000);
  EXPECT_EQ(publisher.add_publish_dir({{1, media("new")}}, live), 1);
  publisher.init();
  ASSERT_TRUE(run_until(loop, [&] { return handed_on == 1 && publisher.get_result_count() == 0; }));
  publisher.remove_event_listener(NLib::DE::objects_not_empty, &mediator);
  publisher.fini();

  ASSERT_TRUE(Service_Loop::wait_until([&] { return service.idle() && live.count_loaded() == 1; }));
  std::vector<SeedFileInfo> held;
  live.get_seed_infos(false, file, held);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(held[0].gcid.data()), 20), gcid);
  EXPECT_TRUE(Service_Loop::wait_until([&] { return published_rows() == std::vector<std::string>{row_of(held[0])}; }));
  EXPECT_TRUE(updater.terminate());
}
