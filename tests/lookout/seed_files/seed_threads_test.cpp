// Windows look records up while the worker replaces the set and the poller refreshes files,
// and listeners come and go meanwhile: every copy a window holds stays whole (run under TSan).
#include "tests/lookout/seed_files/seed_fixture.h"

#include "lookout/c2scomand/console_commands.h"

#include <gtest/gtest.h>

#include <thread>

namespace seedtest {
namespace {

CmdGetSeedResp seed_list(int generation, int files) {
  CmdGetSeedResp response;
  for (int i = 0; i < files; ++i) {
    SeedInfoItem item;
    item.filepath = "/m/" + std::to_string(i) + ".rm";
    item.filesize = static_cast<std::uint64_t>(generation);
    item.status = 1;
    item.quma_url = "quma://" + std::to_string(generation) + "/" + std::to_string(i);
    response.m_seeds.push_back(item);
  }
  return response;
}

TEST(SeedThreads, LookupsAndListenersRaceFullUpdates) {
  Seed_Tree tree;
  CSeedFileManager manager;
  std::atomic<int> recounts{0};
  CSeedFileManager::set_recount_hook([&](CSeedFileManager& m) {
    m.for_each_record([](const SeedFileRecord&) {});
    ++recounts;
  });
  const std::string local = tree.media("local.rm", 100);
  tree.write_idx(local, {{"mid", "1"}, {"vod_length", "1"}});
  std::atomic<bool> done{false};

  std::thread worker([&] {
    for (int generation = 1; generation <= 40; ++generation) {
      CmdGetSeedResp response = seed_list(generation, 50);
      manager.update_seed_file_info(response);
    }
    done = true;
  });
  std::thread poller([&] {
    while (!done) manager.update_seed_file_info(local);
  });
  std::thread windows([&] {
    Counting_Listener a, b;
    while (!done) {
      manager.add_listener(&a);
      const SeedFileRecord record = manager.get_seed_file_info("/m/7.rm");
      // A record of a full update carries its generation in size and URL alike.
      if (record.state == 2) {
        EXPECT_EQ(record.quma_url, "quma://" + std::to_string(record.size) + "/7");
      }
      manager.add_listener(&b);
      manager.remove_listener(&a);
      manager.remove_records_under("/m/sub");
      manager.remove_listener(&b);
    }
  });
  worker.join();
  poller.join();
  windows.join();
  CSeedFileManager::set_recount_hook(nullptr);

  EXPECT_GE(recounts, 40);
  const SeedFileRecord last = manager.get_seed_file_info("/m/49.rm");
  EXPECT_EQ(last.quma_url, "quma://40/49");
}

}  // namespace
}  // namespace seedtest
