// The publish service as it runs: a scan asked for on the monitor port publishes a media
// directory into the catalogue file, the records, the publish database and the play-URL file;
// a file added to the directory and a file removed from it follow at the next scan; a restart
// loads the catalogue without computing any identifier again.
#include "publish_run_fixture.h"

#include <sys/stat.h>

using namespace publish_run;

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
  ASSERT_EQ(::stat(record(files[0], ".qcid").c_str(), &before), 0);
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
  ASSERT_EQ(::stat(record(files[0], ".qcid").c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}
