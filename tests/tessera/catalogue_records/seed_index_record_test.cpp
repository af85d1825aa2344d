// The seed index record as the console and the loader read it back, the record's changes, its
// upload window and idle check, and the loader's folder helpers, over a temporary install tree.
#include "common/config/config_reader.h"
#include "common/record_name.h"
#include "tessera/catalogue/seed_file_info.h"
#include "tessera/catalogue/seed_file_list_loader.h"
#include "tessera/core/seed_host_app.h"
#include "tests/tessera/config/install_tree.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <ctime>
#include <iostream>
#include <sstream>

namespace {

// Worked out independently for the install-tree settings below (see the play URL tests).
const std::string kDownUrl =
    "http://pub.example.net/a.rmvb?fid=AAECAwQFBgcICQoLDA0ODxAREhPoAwAAAAAAACAhIiMkJSYnKCkqKywtLi8wMTIz"
    "&mid=666&threshold=150&tid=F90A0F3E7D06B3934DC74854691B7AFD&srcid=0";
const std::string kCidHex = "000102030405060708090A0B0C0D0E0F10111213";
const std::string kGcidHex = "202122232425262728292A2B2C2D2E2F30313233";

class Seed_Record : public Install_Tree {
 protected:
  void SetUp() override {
    Install_Tree::SetUp();
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    std::filesystem::create_directories(root_ / "sysfile");
    std::filesystem::create_directories(root_ / "media");
    std::filesystem::create_directories(root_ / "timeout");
    write("conf/seedhost.conf",
          "system.file.path=../sysfile/\n"
          "castfiles.pub.domain.url=pub.example.net\n"
          "seedhost.qumaurl.host=vod.example.net\n"
          "seedhost.vodurl.host=203.0.113.5\n"
          "seedhost.enable.bigfile.partly.upload.onetime=1\n"
          "seedhost.timeout.file.dir=../timeout\n");
    write("dat/monitor.dat", "seedhost.cdn.bind.ip=10.1.2.3\nseedhost.cdn.bind.port=8090\n");
    SeedHostApp& app = SeedHostApp::instance();
    app.set_config_file_name("../conf/seedhost.conf");
    ASSERT_TRUE(app.load_conf());
    app.load_monitor_config();
    app.init_upload_bind();
    for (int i = 0; i < 20; ++i) {
      cid_[i] = static_cast<std::uint8_t>(i);
      gcid_[i] = static_cast<std::uint8_t>(0x20 + i);
    }
  }

  SeedFileInfo record(const std::string& rel_path, std::uint64_t size, std::uint32_t unmanaged = 0) {
    return SeedFileInfo("666", path(rel_path), size, cid_, 20, gcid_, 20, unmanaged, 100);
  }
  // The record file of a media file, as the console names it.
  std::string index_path(const std::string& rel_path) const {
    std::string name = path(rel_path) + ".idx";
    for (char& c : name) {
      if (c == '/' || c == '\\' || c == ':') c = '_';
    }
    return path("sysfile/" + name);
  }
  std::string read(const std::string& p) const {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::uint8_t cid_[20];
  std::uint8_t gcid_[20];
};

}  // namespace

TEST_F(Seed_Record, IndexRecordHoldsEveryKeyInOrder) {
  SeedFileInfo r = record("media/a.rmvb", 1000);
  r.stat.total_p2p40_uploaded = 150000;
  r.stat.total_p2p50_uploaded = 5368709120;
  r.pub_first_time = 1230903906;  // 2009-01-02 13:45:06
  r.set_vod_url("/vod/a.rmvb");
  r.vod_length = 95;
  r.mid = 1;
  r.set_adverts("buffer ad", "", "", "text ad");
  const std::int64_t before = std::time(nullptr);
  r.save_index();
  const std::int64_t after = std::time(nullptr);

  std::string text = read(index_path("media/a.rmvb"));
  std::string::size_type at = text.find("last_modify_time=");
  ASSERT_NE(at, std::string::npos) << text;
  std::string::size_type end = text.find('\n', at);
  const std::int64_t written = std::stoll(text.substr(at + 17, end - at - 17));
  EXPECT_GE(written, before);
  EXPECT_LE(written, after);
  text.erase(at, end - at + 1);
  EXPECT_EQ(text, "## DO NOT MODIFY THIS FILE!!\n"
                  "owner=" + record_owner_id(path("media/a.rmvb")) + "\n"
                  "CID=" + kCidHex + "\n"
                  "GCID=" + kGcidHex + "\n"
                  "total_p2p40_uploaded=146K\n"
                  "total_p2p50_uploaded=5120M\n"
                  "down_url=" + kDownUrl + "\n"
                  "pub_first_time=20090102 13:45:06\n"
                  "pub_last_time=0000\n"
                  "vod_url=http://203.0.113.5:8090/vod/a.rmvb\n"
                  "quma_url=quma://vod.example.net:8090/" + kCidHex + "/1000/" + path("media/a.rmvb").substr(1) + "\n"
                  "vod_length=95\n"
                  "mid=1\n"
                  "buf_adv=buffer ad\n"
                  "pause_adv=\n"
                  "running_adv=\n"
                  "text_adv=text ad\n"
                  "filesize=1000\n");

  // What the loader reads back of it.
  ConfigReader reader;
  ASSERT_TRUE(reader.load(index_path("media/a.rmvb")));
  EXPECT_EQ(SeedFileListLoader::parse_size(reader.get_string("total_p2p40_uploaded")), 149504u);
  EXPECT_EQ(SeedFileListLoader::parse_time(reader.get_string("pub_first_time")), 1230901200);
}

TEST_F(Seed_Record, EmptyPlayPathAndUnwritableFolderWriteNothing) {
  SeedFileInfo r = record("media/a.rmvb", 1000);
  r.set_vod_url("\r\n");
  r.save_index();
  ConfigReader reader;
  ASSERT_TRUE(reader.load(index_path("media/a.rmvb")));
  EXPECT_EQ(reader.get_string("vod_url", "absent"), "");

  std::filesystem::remove_all(root_ / "sysfile");
  r.save_index();  // logged, nothing written, the record in memory unchanged
  EXPECT_FALSE(std::filesystem::exists(root_ / "sysfile"));
  SeedFileInfo nameless;
  nameless.save_index();
}

TEST_F(Seed_Record, PublicationAndAdvertChangesRewriteTheRecord) {
  SeedFileInfo r = record("media/a.rmvb", 1000);
  r.mid = -1;
  ASSERT_TRUE(r.do_publish());
  ConfigReader reader;
  ASSERT_TRUE(reader.load(index_path("media/a.rmvb")));
  EXPECT_EQ(reader.get_int("mid", 0), 1);

  std::filesystem::remove(index_path("media/a.rmvb"));
  EXPECT_FALSE(r.do_publish()) << "already published";
  EXPECT_FALSE(std::filesystem::exists(index_path("media/a.rmvb"))) << "nothing written";

  ASSERT_TRUE(r.cancel_publish());
  EXPECT_FALSE(r.cancel_publish());
  ASSERT_TRUE(reader.load(index_path("media/a.rmvb")));
  EXPECT_EQ(reader.get_int("mid", 0), -1);

  // Adverts come from the console: a line break cannot add keys, and an over-long advert is
  // cut so that the keys after it still read.
  const std::string long_advert(5000, 'x');
  ASSERT_TRUE(r.update_adv_config("evil\nmid=5\r\nvod_length=9", "pause", long_advert, "text"));
  ASSERT_TRUE(reader.load(index_path("media/a.rmvb")));
  EXPECT_EQ(reader.get_int("mid", 0), -1);
  EXPECT_EQ(reader.get_int("vod_length", -7), 0);
  EXPECT_EQ(reader.get_string("buf_adv"), "evil mid=5  vod_length=9");
  EXPECT_EQ(reader.get_string("pause_adv"), "pause");
  EXPECT_EQ(reader.get_string("running_adv"), std::string(1022 - 12, 'x'));
  EXPECT_EQ(reader.get_string("text_adv"), "text");
  EXPECT_EQ(reader.get_string("filesize"), "1000");
  EXPECT_EQ(r.running_adv(), long_advert) << "the record in memory keeps the whole text";
}

TEST_F(Seed_Record, DeletingRecordsRemovesIndexAndQcid) {
  SeedFileInfo r = record("media/a.rmvb", 1000);
  r.save_index();
  std::string qcid = index_path("media/a.rmvb");
  qcid.replace(qcid.size() - 4, 4, ".qcid");
  write("sysfile/" + std::filesystem::path(qcid).filename().string(), "q");
  ASSERT_TRUE(std::filesystem::exists(qcid));
  r.delete_sysfile_records();
  EXPECT_FALSE(std::filesystem::exists(index_path("media/a.rmvb")));
  EXPECT_FALSE(std::filesystem::exists(qcid));
}

TEST_F(Seed_Record, BigFilesGetAnUploadWindowThatWrapsAround) {
  const std::uint64_t MiB = 1048576;
  SeedFileInfo small = record("media/a.rmvb", 209715199);
  EXPECT_EQ(small.window_length, 0u);
  EXPECT_TRUE(small.is_whole_file_upload());

  SeedFileInfo big = record("media/b.rmvb", 200 * MiB);
  EXPECT_EQ(big.window_length, 104857601u);
  EXPECT_EQ(big.last_activity, static_cast<std::uint64_t>(SeedHostApp::instance().now()));
  big.advance_upload_window();
  EXPECT_EQ(big.window_start, 104857601u);
  big.advance_upload_window();
  EXPECT_EQ(big.window_start, 0u);

  SeedFileInfo unmanaged = record("media/c.rmvb", 2048 * MiB, 1);
  EXPECT_EQ(unmanaged.block_count, 0u);
  EXPECT_EQ(unmanaged.block_size, 0u);
  EXPECT_EQ(unmanaged.window_length, 0u);

  SeedFileInfo plain = record("media/d.rmvb", 32 * MiB + 1);
  EXPECT_EQ(plain.block_size, 524288u);
  EXPECT_EQ(plain.block_count, 65u);
  EXPECT_EQ(plain.cid_hex(), kCidHex);
}

TEST_F(Seed_Record, WindowsStayOffUnlessTheSettingTurnsThemOn) {
  // The setting is read once per process, so a fresh one reads it here.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        write("conf/seedhost.conf", "seedhost.enable.bigfile.partly.upload.onetime=0\n");
        SeedHostApp::instance().load_conf();
        const bool off = record("media/b.rmvb", 2147483648ULL).window_length == 0;
        TearDown();  // the child leaves through exit, past the fixture's own clean-up
        std::exit(off ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Seed_Record, IdleCheckClosesIdleFilesAndMovesBusyWindows) {
  SeedFileInfo idle = record("media/a.rmvb", 1000);
  idle.file_handle = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(idle.file_handle, 0);
  idle.check_idle();
  EXPECT_EQ(idle.file_handle, -1);

  SeedFileInfo busy = record("media/b.rmvb", 2147483648ULL);
  busy.stat.live().connection_counts.third = 1;
  busy.check_idle();
  EXPECT_EQ(busy.window_start, 0u) << "moved less than 300 seconds ago";
  busy.last_activity -= 300;
  busy.check_idle();
  EXPECT_EQ(busy.window_start, busy.window_length);
}

TEST_F(Seed_Record, DirectoryIndexRecords) {
  ASSERT_TRUE(SeedFileListLoader::write_dir_index("/movies/", 1));
  EXPECT_EQ(read(path("sysfile/_movies.idx")), "## DO NOT MODIFY THIS FILE!!\nmid=1\n");
  EXPECT_FALSE(SeedFileListLoader::write_dir_index("/movies", 1));
  EXPECT_TRUE(SeedFileListLoader::read_dir_index(path("sysfile/_movies.idx")));

  const std::string present = path("media");
  const std::string missing = path("gone");
  EXPECT_TRUE(SeedFileListLoader::write_dir_indexes({present, missing + "/"}));
  auto dir_record = [&](const std::string& dir) {
    std::string name = dir + ".idx";
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    return path("sysfile/" + name);
  };
  EXPECT_TRUE(SeedFileListLoader::read_dir_index(dir_record(present)));
  EXPECT_EQ(read(dir_record(missing)), "## DO NOT MODIFY THIS FILE!!\nmid=0\n");
  EXPECT_FALSE(SeedFileListLoader::read_dir_index(dir_record(missing)));
}

TEST_F(Seed_Record, TimedOutFileMovesWithItsRecordsAndSettings) {
  write("media/a.rmvb", "media bytes");
  write("media/a.rmvb.conf", "castfiles.pub.active=1\n");
  SeedFileInfo r = record("media/a.rmvb", 11);
  r.save_index();
  std::string qcid = index_path("media/a.rmvb");
  qcid.replace(qcid.size() - 4, 4, ".qcid");
  write("sysfile/" + std::filesystem::path(qcid).filename().string(), "qcid bytes");
  write("timeout/a.rmvb", "an older file of that name");

  ASSERT_TRUE(SeedFileListLoader::move_to_timeout_dir(path("media/a.rmvb")));
  EXPECT_EQ(read(path("timeout/a.rmvb")), "media bytes");
  EXPECT_EQ(read(path("timeout/a.rmvb.qcid")), "qcid bytes");
  EXPECT_EQ(read(path("timeout/a.rmvb.conf")), "castfiles.pub.active=1\n");
  EXPECT_NE(read(path("timeout/a.rmvb.idx")).find("CID=" + kCidHex), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(path("media/a.rmvb")));
  EXPECT_FALSE(std::filesystem::exists(index_path("media/a.rmvb")));
  EXPECT_FALSE(SeedFileListLoader::move_to_timeout_dir(""));
}

// A file that stays where it is keeps its records beside it: moved without it, they would be
// missing at the next scan, which would hash the file all over again.
TEST_F(Seed_Record, RecordsStayWhenTheFileCannotBeMoved) {
  namespace fs = std::filesystem;
  using Change = void (*)(const fs::path& root);
  const struct {
    const char* what;
    bool needs_non_root;
    Change refuse;
    Change allow;
  } rows[] = {
      {"a folder holds the file's name in the timeout folder", false,
       [](const fs::path& root) { fs::create_directories(root / "timeout/b.rmvb/keep"); },
       [](const fs::path& root) { fs::remove_all(root / "timeout/b.rmvb"); }},
      {"the media folder refuses the removal", true,
       [](const fs::path& root) { fs::permissions(root / "media", fs::perms::owner_read | fs::perms::owner_exec); },
       [](const fs::path& root) { fs::permissions(root / "media", fs::perms::owner_all); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.needs_non_root && ::geteuid() == 0) {
      std::cout << "[ SKIPPED ROW ] " << row.what << ": permissions do not bind root\n";
      continue;
    }
    write("media/b.rmvb", "media bytes");
    write("media/b.rmvb.conf", "castfiles.pub.active=1\n");
    SeedFileInfo r = record("media/b.rmvb", 11);
    r.save_index();
    row.refuse(root_);
    EXPECT_FALSE(SeedFileListLoader::move_to_timeout_dir(path("media/b.rmvb")));
    row.allow(root_);
    EXPECT_TRUE(std::filesystem::exists(path("media/b.rmvb")));
    EXPECT_TRUE(std::filesystem::exists(index_path("media/b.rmvb")));
    EXPECT_TRUE(std::filesystem::exists(path("media/b.rmvb.conf")));
    EXPECT_FALSE(std::filesystem::exists(path("timeout/b.rmvb.idx")));
    EXPECT_FALSE(std::filesystem::exists(path("timeout/b.rmvb.conf")));
  }
}
