// Publish folders are written by others: a FIFO under a media or side-file name must fail at
// once instead of waiting for a writer (which would hold the scanning thread for ever).
#include "tessera/catalogue/file_util.h"
#include "tessera/catalogue/seed_file_list_loader.h"
#include "tessera/catalogue/split_info.h"
#include "tests/tessera/catalogue_support/test_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>

using namespace catalogue_test;

TEST(SpecialFiles, AFifoUnderAMediaOrSideFileNameFailsWithoutWaiting) {
  Temp_Dir dir;
  const std::string fifo = dir.file("pipe.rm");
  const std::string media = dir.file("film.rm");
  write_file(media, "abc");
  for (const std::string& p : {fifo, media + ".md5"}) ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0) << p;

  const struct {
    const char* what;
    std::string waits_on;
    std::function<bool()> run;
  } cases[] = {
      {"CID", fifo,
       [&] {
         std::uint8_t cid[20];
         std::uint32_t len = 20;
         return FileUtil::calc_cid(fifo, cid, len) == FileUtil::kDone;
       }},
      {"GCID", fifo,
       [&] {
         std::uint8_t gcid[20];
         std::uint32_t len = 20, count = 0;
         return FileUtil::calc_gcid(fifo, gcid, len, count) == FileUtil::kDone;
       }},
      {"MD5", fifo,
       [&] {
         std::uint8_t md5[16];
         std::uint32_t len = 16;
         return FileUtil::calc_file_md5(fifo, md5, len);
       }},
      {"media header", fifo,
       [&] {
         SplitInfo info;
         return split_info::get_media_info(fifo, info);
       }},
      {"md5 side file", media + ".md5",
       [&] {
         std::string text;
         return FileUtil::read_md5_file(media + ".md5", text);
       }},
      {"md5 check", media + ".md5", [&] { return SeedFileListLoader::check_md5(media); }},
  };
  for (const auto& c : cases) {
    auto result = std::async(std::launch::async, c.run);
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << c.what << " waits for a writer";
      // A writer that comes and goes frees the waiting open.
      const int w = ::open(c.waits_on.c_str(), O_WRONLY | O_NONBLOCK);
      if (w >= 0) ::close(w);
    }
    EXPECT_FALSE(result.get()) << c.what;
  }
}
