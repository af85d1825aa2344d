// The upload statistics task over a real block cache and acceptor: one row per run, each with
// the counters of its own window, and none after the task is stopped.
#include "conveyor/file_system/file_manager.h"
#include "conveyor/file_system/file_system.h"
#include "conveyor/p2p/acceptor/p2p_asynch_acceptor.h"
#include "conveyor/tasks/upload_stat_task.h"
#include "published_fixture.h"
#include "tests/support/run_loop.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// One call of the task's sink. The area and the counters are stored by value, so the checks at the
// end of the test can compare windows that have long been closed.
struct Row {
  Upload_Stat_Area area;
  conveyor::File_System_Stat counters;
};

// The requester of the one file read. Data arrives as a block chained behind head. The handler
// unlinks that block before it releases it, so head never points at a block that has been given
// back.
struct Asker : File_Data_Handler {
  void handle_data_respond(const File_Data_Delivery& d) override {
    if (ACE_Message_Block* view = head.cont()) {
      head.cont(nullptr);
      view->release();
    }
    bytes += d.bytes;
  }
  ACE_Message_Block head{std::size_t{0}};
  std::uint64_t bytes = 0;
};

TEST(UploadStatTask, EachRunWritesOneRowOfItsOwnWindow) {
  kxtest::Temp_Dir dir("upload-task");
  proactor::Proactor loop;
  for (const char* name : {"a.rm", "b.rm"}) std::ofstream(dir.file(name)) << std::string(70000, 'x');
  ASSERT_TRUE(fstest::write_published(dir.file("published"),
                                      {{fstest::id_sql(1), fstest::id_sql(1), "70000", dir.file("a.rm")},
                                       {fstest::id_sql(2), fstest::id_sql(2), "70000", dir.file("b.rm")}}));
  conveyor::File_System cache(&loop);
  ASSERT_EQ(cache.open(2, 8, 65536, 25,
                       std::make_unique<conveyor::File_Manager>(0, conveyor::File_Manager::Reporters{}, &loop),
                       dir.file("published")),
            0);
  // The published list is taken in while the loop runs. Without this wait find_file could miss the
  // file, and total_files could be below 2 in the first row.
  ASSERT_TRUE(kxtest::run_loop_until(loop, [&] { return cache.file_manager()->resources().size() == 2; }));
  File_System_Block_Cache sessions_cache(cache);
  P2P_Asynch_Acceptor acceptor(sessions_cache, {}, nullptr, &loop);
  ASSERT_EQ(acceptor.init(100), 0);

  std::vector<Row> rows;
  Upload_Stat_Task task(acceptor, cache, [&](const Upload_Stat_Area& a, const conveyor::File_System_Stat& c) {
    rows.push_back({a, c});
  }, ACE_Time_Value(0, 50000), &loop);
  task.start();
  EXPECT_TRUE(rows.empty()) << "the first row comes one period after the start";
  // The loop stops as soon as the first row exists, so the request made below falls into the
  // second window and leaves the first one at zero.
  ASSERT_TRUE(kxtest::run_loop_until(loop, [&] { return rows.size() == 1; }));

  // Traffic in the second window only.
  Asker asker;
  File_Data_Request request;
  request.head = &asker.head;
  request.requester = &asker;
  request.file = cache.find_file(fstest::id(1), 70000);
  request.position = 0;
  request.length = 1000;
  ASSERT_EQ(cache.request_data(request), 0);
  ASSERT_TRUE(kxtest::run_loop_until(loop, [&] { return rows.size() == 2; }));
  task.stop();

  EXPECT_EQ(rows[0].counters.req_bytes, 0u);
  // The 1000 bytes asked for appear in the second row, with one I/O, while the first row holds 0:
  // traffic is charged to the window in which it was requested.
  EXPECT_EQ(rows[1].counters.req_bytes, 1000u);
  EXPECT_EQ(rows[1].counters.total_ios, 1u);
  for (const Row& r : rows) EXPECT_EQ(r.counters.total_files, 2u);
  EXPECT_EQ(cache.stat().req_bytes, 0u) << "the window starts anew after each row";

  // Stopped: no further row.
  ACE_Time_Value a_while(0, 200000);
  // 200 ms is four times the 50 ms period, so a timer that survived stop() would have added rows
  // by now.
  loop.run_event_loop(a_while);
  EXPECT_EQ(rows.size(), 2u);
  acceptor.fini();
  cache.close();
}

}  // namespace
