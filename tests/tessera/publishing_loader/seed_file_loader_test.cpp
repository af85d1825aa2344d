// Loading one file: which list it lands in, what is posted to the service thread, which
// records are made or kept, and the service window; with the service thread itself where the
// catalogue has to act on the posts (a file that changed under its records).
#include "common/record_name.h"
#include "tessera/catalogue/content_id_prefetch.h"
#include "tessera/catalogue/file_object_database.h"
#include "tessera/catalogue/file_util.h"
#include "tessera/catalogue/fresh_records.h"
#include "tessera/catalogue/held_files.h"
#include "tessera/catalogue/loaded_files.h"
#include "tessera/catalogue/seed_file_channel.h"
#include "tessera/catalogue/seed_file_list_loader.h"
#include "tests/support/captured_log.h"
#include "tests/tessera/publishing_support/publishing_tree.h"
#include "tests/tessera/publishing_support/service_loop.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <sstream>

using namespace publishing_test;

namespace {

// Collects what the loader posts, without a service thread.
class Loader_Test : public Publishing_Tree {
 protected:
  void SetUp() override {
    Publishing_Tree::SetUp();
    Seed_File_Channel::connect(
        [this](int code, std::unique_ptr<SeedFileInfo> r) { posts.push_back({code, *r}); }, live);
  }
  void TearDown() override {
    Seed_File_Channel::disconnect();
    Publishing_Tree::TearDown();
  }

  bool load(const std::string& file, bool changed = true, bool active = true, const std::string& start = "0000",
            const std::string& stop = "0000") {
    return SeedFileListLoader::load_seed_file(file, start, stop, changed, active, loaded, candidates,
                                              Held_Files(live));
  }
  // A YYYYMMDD text `days` from today, local time.
  static std::string day_text(int days) {
    std::time_t t = std::time(nullptr) + days * 86400;
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d", std::localtime(&t));
    return text;
  }

  struct Posted {
    int code;
    SeedFileInfo record;
  };
  std::vector<Posted> posts;
  Loaded_Files loaded, candidates;
};

}  // namespace

TEST_F(Loader_Test, NewFileGetsBothRecordsAndIsPostedAsPublished) {
  const std::string file = make_media("a.rmvb", 300000);
  ASSERT_TRUE(load(file));

  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].code, Seed_File_Channel::add_one_seed_file);
  const SeedFileInfo& r = posts[0].record;
  EXPECT_EQ(r.path, file);
  EXPECT_EQ(r.filesize, 300000u);
  EXPECT_EQ(r.mid, SeedFileInfo::MID_PUBLISHED);
  EXPECT_EQ(r.url_mid(), "666");
  EXPECT_EQ(loaded.size(), 1u);
  ASSERT_NE(loaded.find(file), nullptr);
  EXPECT_EQ(loaded.find(file)->size, 300000u);
  EXPECT_EQ(candidates.size(), 0u);

  // The identifiers of the record are those of the ".qcid" record, which match the file's.
  std::uint8_t cid[20], gcid[20];
  std::uint64_t size = 0, time = 0;
  ASSERT_TRUE(FileUtil::read_qcid_ids(index_path(file, ".qcid"), cid, 20, gcid, 20, size, time));
  std::uint8_t computed[20];
  std::uint32_t len = 20;
  ASSERT_EQ(FileUtil::calc_cid(file, computed, len), FileUtil::kDone);
  EXPECT_EQ(hex(cid, 20), hex(computed, 20));
  EXPECT_EQ(r.cid_hex(), hex(cid, 20));
  EXPECT_EQ(hex(r.gcid.data(), 20), hex(gcid, 20));
  EXPECT_EQ(size, 300000u);

  // Published at once, the file gets its full record (17 keys and the owner line that keeps it
  // this path's) in one write, where the service thread used to write over a first one.
  ConfigReader idx = read_record(index_path(file));
  EXPECT_EQ(idx.get_string("CID", ""), r.cid_hex());
  EXPECT_EQ(idx.get_string("GCID", ""), hex(gcid, 20));
  EXPECT_EQ(idx.get_int("mid", 0), 1);
  EXPECT_NE(idx.get_string("down_url", "").find("&mid=666&"), std::string::npos);
  EXPECT_NE(idx.get_string("quma_url", "").find("/300000/"), std::string::npos);
  EXPECT_EQ(idx.get_string("filesize", ""), "300000");
  EXPECT_EQ(idx.get_string("owner", ""), record_owner_id(file));
  EXPECT_EQ(idx.entries().size(), 18u);
  EXPECT_TRUE(r.index_current);
}

// The record written once holds what the two writes held: the service thread's add leaves
// the loader's record in place (the same file), and its text is the one the service thread
// writes for the record, but for the time of writing.
TEST_F(Loader_Test, PublishedFilesRecordIsWrittenOnceAsTheServiceThreadWouldWriteIt) {
  const std::string file = make_media("once.rmvb", 300000);
  ASSERT_TRUE(load(file));
  ASSERT_EQ(posts.size(), 1u);
  struct stat before{};
  ASSERT_EQ(::stat(index_path(file).c_str(), &before), 0);
  const std::string written = read_file(index_path(file));

  SeedFileInfo posted = posts[0].record;
  ASSERT_TRUE(live.add_seedfile_withinit(posted, true));
  struct stat after{};
  ASSERT_EQ(::stat(index_path(file).c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "written again";
  EXPECT_EQ(read_file(index_path(file)), written);
  EXPECT_FALSE(live.find_by_path(file)->index_current);

  // What the service thread's own write of the catalogue's record holds.
  const std::string rewritten = path("sysfile/rewritten.idx");
  ASSERT_TRUE(live.find_by_path(file)->save_index(rewritten));
  const auto without_time = [](const std::string& text) {
    std::string out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with("last_modify_time=")) out += line + "\n";
    }
    return out;
  };
  EXPECT_EQ(without_time(read_file(rewritten)), without_time(written));
}

// What the loader hands the service thread with a file it has just made records for is what
// those records hold: their names and the ".qcid" record's block ids, for that file as posted.
TEST_F(Loader_Test, TheRecordsHandedOverAreThoseWritten) {
  const std::string file = make_media("handed.rmvb", 600000);
  const std::string other = make_media("other.rmvb", 600000);
  ASSERT_TRUE(load(other));
  ASSERT_TRUE(load(file));
  ASSERT_EQ(posts.size(), 2u);
  SeedFileInfo other_ids = posts[0].record;
  other_ids.gcid[0] ^= 1;
  EXPECT_FALSE(Fresh_Records::take(other_ids)) << "another content of the path";
  const std::optional<Fresh_Records::Records> fresh = Fresh_Records::take(posts[1].record);
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(std::filesystem::equivalent(fresh->paths.index, index_path(file)));
  EXPECT_TRUE(std::filesystem::equivalent(fresh->paths.qcid, index_path(file, ".qcid")));
  std::vector<std::uint8_t> bcids;
  ASSERT_TRUE(FileUtil::read_qcid_bcids(index_path(file, ".qcid"), bcids));
  EXPECT_EQ(bcids.size(), 3u * 20);  // blocks of 256 KiB
  EXPECT_EQ(fresh->bcids, bcids);
  EXPECT_FALSE(Fresh_Records::take(posts[1].record)) << "taken once";
}

// A file that is not published now (a candidate) keeps the first record of its creation.
TEST_F(Loader_Test, CandidateKeepsTheFirstRecord) {
  const std::string file = make_media("later.rmvb", 300000);
  ASSERT_TRUE(load(file, true, false));
  EXPECT_TRUE(posts.empty());
  ASSERT_EQ(candidates.size(), 1u);
  ConfigReader idx = read_record(index_path(file));
  EXPECT_EQ(idx.get_int("mid", 0), 1);
  EXPECT_EQ(idx.get_string("filesize", "none"), "none");
  EXPECT_EQ(idx.get_string("owner", ""), record_owner_id(file));
  EXPECT_EQ(idx.entries().size(), 15u) << "14 keys and the owner";
  EXPECT_TRUE(exists(index_path(file, ".qcid")));
}

// Ids hashed ahead serve a file only as it was when they were hashed: one that changed since
// gets the ids of what it holds now. The media header read ahead is not read again for the
// record (one WARN for a body that is no media).
TEST_F(Loader_Test, IdsHashedAheadServeOnlyTheFileAsItWasThen) {
  const std::string same = make_media("same.rmvb", 300000);
  const std::string changed = make_media("changed.rmvb", 300000);
  {
    Content_Id_Prefetch::Ahead ahead(path("sysfile/"));
    ahead.start({same, changed});
    ahead.wait({});
  }
  make_test_file(changed, 400000, 8);
  kxtest::Captured_Log log("SeedFileListLoader");
  for (const std::string& file : {same, changed}) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(load(file));
    std::uint8_t cid[20], gcid[20], computed_cid[20], computed_gcid[20];
    std::uint64_t size = 0, time = 0;
    ASSERT_TRUE(FileUtil::read_qcid_ids(index_path(file, ".qcid"), cid, 20, gcid, 20, size, time));
    std::uint32_t len = 20, count = 0;
    ASSERT_EQ(FileUtil::calc_cid(file, computed_cid, len), FileUtil::kDone);
    ASSERT_EQ(FileUtil::calc_gcid(file, computed_gcid, len, count), FileUtil::kDone);
    EXPECT_EQ(hex(cid, 20), hex(computed_cid, 20));
    EXPECT_EQ(hex(gcid, 20), hex(computed_gcid, 20));
    EXPECT_EQ(size, std::filesystem::file_size(file));
    EXPECT_EQ(posts.back().record.cid_hex(), hex(computed_cid, 20));
  }
  int warned = 0;
  for (const auto& line : log.lines()) warned += line.text.find("failed to read splite info") != std::string::npos;
  EXPECT_EQ(warned, 2) << "once a file";
}

TEST_F(Loader_Test, OutcomeOfEachCondition) {
  const std::string media = make_media("m.rm", 300000);
  const std::string text = make_media("notes.txt", 300000);
  struct Case {
    const char* name;
    std::string path;
    bool changed;
    std::string start, stop;
    bool result;
    std::size_t posts, in_loaded, in_candidates;
    bool moved;
  };
  const Case cases[] = {
      {"empty path", "", true, "0000", "0000", false, 0, 0, 0, false},
      {"not a media file", text, true, "0000", "0000", true, 0, 0, 0, false},
      {"missing file", media + ".gone.rm", true, "0000", "0000", false, 0, 0, 0, false},
      {"window not open yet", media, true, day_text(1), day_text(2), true, 0, 0, 1, false},
      {"window open", media, true, day_text(-1), day_text(1), true, 1, 1, 0, false},
      {"start without a stop", media, true, day_text(1), "0000", true, 1, 1, 0, false},
      {"window over", media, true, "20090101", "20090102", false, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    posts.clear();
    loaded.clear();
    candidates.clear();
    EXPECT_EQ(load(c.path, c.changed, true, c.start, c.stop), c.result);
    EXPECT_EQ(posts.size(), c.posts);
    EXPECT_EQ(loaded.size(), c.in_loaded);
    EXPECT_EQ(candidates.size(), c.in_candidates);
    EXPECT_EQ(exists(path("timeout/m.rm")), c.moved);
    EXPECT_EQ(exists(media), !c.moved);
  }
}

TEST_F(Loader_Test, ServiceWindowStartBecomesTheRecordsStart) {
  const std::string file = make_media("w.rm", 300000);
  ASSERT_TRUE(load(file, true, true, day_text(-1), day_text(1)));
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(static_cast<std::int64_t>(posts[0].record.service_start_time),
            SeedFileListLoader::parse_time(day_text(-1)));
}

TEST_F(Loader_Test, MediaOnlySettingDecidesAboutOtherFiles) {
  publishing_settings("seedhost.load.only.media.file=0\n");
  const std::string text = make_media("notes.txt", 300000);
  ASSERT_TRUE(load(text));
  EXPECT_EQ(loaded.size(), 1u);
  EXPECT_TRUE(exists(index_path(text)));
}

TEST_F(Loader_Test, UnchangedPublishedRecordIsTakenWithoutTheFile) {
  // The file does not even exist: an unchanged published record is not checked again.
  SeedFileInfo held = record("gone.rm", 'C', 'G');
  held.set_adverts("kept", "", "", "");
  live.add_seedfile_withcompare(held, false);
  ASSERT_TRUE(load(held.path, false));
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].record.buf_adv(), "kept");
  EXPECT_EQ(loaded.size(), 1u);

  posts.clear();
  ASSERT_TRUE(load(held.path, false, false));  // inactive: a candidate, nothing posted
  EXPECT_TRUE(posts.empty());
  EXPECT_EQ(candidates.size(), 1u);
}

TEST_F(Loader_Test, CancelledFileIsPublishedAgainOnTheFullPath) {
  const std::string file = make_media("c.rm", 300000);
  ASSERT_TRUE(load(file));
  SeedFileInfo cancelled = posts[0].record;
  cancelled.mid = SeedFileInfo::MID_UNPUBLISHED;
  cancelled.save_index();
  live.add_seedfile_withcompare(cancelled, false);
  posts.clear();
  loaded.clear();

  ASSERT_TRUE(load(file, false));
  EXPECT_EQ(read_record(index_path(file)).get_int("mid", 0), 1);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].record.mid, SeedFileInfo::MID_PUBLISHED);
}

TEST_F(Loader_Test, MissingIndexIsMadeAgainAndTheMatchingQcidKept) {
  const std::string file = make_media("q.rm", 300000);
  ASSERT_TRUE(load(file));
  const std::string qcid_before = read_file(index_path(file, ".qcid"));
  struct stat before{};
  ASSERT_EQ(::stat(index_path(file, ".qcid").c_str(), &before), 0);
  std::filesystem::remove(index_path(file));

  loaded.clear();
  ASSERT_TRUE(load(file));
  EXPECT_TRUE(exists(index_path(file)));
  struct stat after{};
  ASSERT_EQ(::stat(index_path(file, ".qcid").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // not replaced
  EXPECT_EQ(read_file(index_path(file, ".qcid")), qcid_before);
}

TEST_F(Loader_Test, EmptyIndexIsMadeAgain) {
  const std::string file = make_media("e.rm", 300000);
  ASSERT_TRUE(load(file));
  write_file(index_path(file), "");
  loaded.clear();
  ASSERT_TRUE(load(file));
  EXPECT_EQ(read_record(index_path(file)).get_int("mid", 0), 1);
}

TEST_F(Loader_Test, GcidFromTheFileObjectTableSkipsHashingAndLeavesNoBlockIds) {
  // 5 GiB, sparse: only the CID's samples are read, the GCID comes from the table.
  const std::uint64_t size = 5368709120;
  const std::string file = media("big.rmvb");
  make_test_file(file, size, 3, 0);
  std::uint8_t cid[20];
  std::uint32_t len = 20;
  ASSERT_EQ(FileUtil::calc_cid(file, cid, len), FileUtil::kDone);
  const std::string gcid(20, '\x5A');
  File_Object_Database::instance().update_gcid(std::string(reinterpret_cast<char*>(cid), 20), size, gcid);

  ASSERT_TRUE(load(file));
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].record.filesize, size);
  EXPECT_EQ(hex(posts[0].record.gcid.data(), 20), hex(reinterpret_cast<const std::uint8_t*>(gcid.data()), 20));
  std::uint8_t bcids[64];
  std::uint32_t bcid_len = sizeof bcids;
  EXPECT_TRUE(FileUtil::read_qcid_bcids(index_path(file, ".qcid"), bcids, bcid_len));
  EXPECT_EQ(bcid_len, 0u);
  std::uint8_t c[20], g[20];
  std::uint64_t qsize = 0, qtime = 0;
  ASSERT_TRUE(FileUtil::read_qcid_ids(index_path(file, ".qcid"), c, 20, g, 20, qsize, qtime));
  EXPECT_EQ(qsize, size);
}

// The first record (of a file not published at once) carries the ".md5" side file's text in
// its publish URL; the full record, and so a published file's record, carries 666.
TEST_F(Loader_Test, Md5SideFileGoesIntoTheFirstPublishUrlOnly) {
  const std::string with = make_media("with.rm", 300000);
  write_file(with + ".md5", "0123456789abcdef0123456789ABCDEF  with.rm\n");
  const std::string without = make_media("without.rm", 300000);
  const std::string published = make_media("published.rm", 300000);
  write_file(published + ".md5", "0123456789abcdef0123456789ABCDEF  published.rm\n");
  ASSERT_TRUE(load(with, true, false));
  ASSERT_TRUE(load(without, true, false));
  ASSERT_TRUE(load(published));
  EXPECT_NE(read_record(index_path(with)).get_string("down_url", "").find("&mid=0123456789abcdef0123456789ABCDEF&"),
            std::string::npos);
  EXPECT_NE(read_record(index_path(without)).get_string("down_url", "").find("&mid=666&"), std::string::npos);
  EXPECT_NE(read_record(index_path(published)).get_string("down_url", "").find("&mid=666&"), std::string::npos);
  for (const auto& p : posts) EXPECT_EQ(p.record.url_mid(), "666");
}

TEST_F(Loader_Test, FailedCreationNamesWhetherTheRecordsWereMadeAnew) {
  // A file too short for a CID: every creation fails, and the lines tell which one it was.
  const std::string file = make_media("tiny.rm", 10);
  struct Case {
    const char* name;
    bool index, qcid;
    const char* failure;
    bool retried;  // "read info ... failure, try to create it."
  };
  const Case cases[] = {
      {"no records", false, false, "failed to create seedfile index '", false},
      {"index without qcid", true, false, "failed to create 2seedfile index '", true},
      {"qcid without index", false, true, "failed to create seedfile index '", true},
      {"both, qcid unreadable", true, true, "failed to create 2seedfile index '", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(index_path(file));
    std::filesystem::remove(index_path(file, ".qcid"));
    if (c.index) write_file(index_path(file), "## DO NOT MODIFY THIS FILE!!\nmid=1\n");
    if (c.qcid) write_file(index_path(file, ".qcid"), "not a record");
    kxtest::Captured_Log log("SeedFileListLoader");
    EXPECT_FALSE(load(file));
    EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, c.failure));
    EXPECT_EQ(log.has(log4cplus::WARN_LOG_LEVEL, "failed to create 2seedfile index '"),
              std::string(c.failure).find('2') != std::string::npos);
    EXPECT_EQ(log.has(log4cplus::INFO_LOG_LEVEL, "failure, try to create it."), c.retried);
    EXPECT_TRUE(posts.empty());
  }
}

TEST_F(Loader_Test, StopRequestEndsTheGcidBetweenBlocks) {
  const std::string file = media("long.rmvb");
  make_test_file(file, 256ull << 20, 5);  // 256 MiB: 512 blocks of 512 KiB
  int asked = 0;
  SeedFileListLoader::Stop_Scope scope([&asked] { return ++asked >= 3; });
  EXPECT_FALSE(load(file));
  EXPECT_EQ(asked, 3);  // asked between blocks, and not again once it said stop
  EXPECT_FALSE(exists(index_path(file)));
  EXPECT_FALSE(exists(index_path(file, ".qcid")));
  EXPECT_TRUE(posts.empty());
}

namespace {

// The same loader with the service thread acting on its posts, as in the running service.
class Loader_On_Service : public Publishing_Tree {
 protected:
  bool load(const std::string& file) {
    Loaded_Files loaded, candidates;
    return SeedFileListLoader::load_seed_file(file, "0000", "0000", true, true, loaded, candidates, Held_Files(live));
  }
};

}  // namespace

TEST_F(Loader_On_Service, ChangedFileReplacesItsRecordAndKeepsItsRecordsAndAdverts) {
  Service_Loop service(live);
  const std::string file = make_media("film.rmvb", 300000);
  ASSERT_TRUE(load(file));
  ASSERT_TRUE(service.wait_until([&] { return service.idle() && live.count_loaded() == 1; }));
  service.run([&] {
    std::vector<SeedFileInfo> held;
    live.get_seed_infos(false, file, held);
    ASSERT_EQ(held.size(), 1u);
    live.update_adv_config(0, "buf", "pause", "run", "text");
  });
  ASSERT_EQ(read_record(index_path(file)).get_string("buf_adv", ""), "buf");

  make_test_file(file, 400000, 9);  // the file changes
  // The service thread is busy for a while, so the removal of the stale record is handled late:
  // it must not take the records made for the new content with it.
  service.stall([&] { return service.posts().size() >= 3; }, 500);
  ASSERT_TRUE(load(file));
  ASSERT_TRUE(service.wait_until([&] { return service.idle(); }));

  const auto posts = service.posts();
  ASSERT_EQ(posts.size(), 3u);
  EXPECT_EQ(posts[1].code, Seed_File_Channel::del_one_seed_file);
  EXPECT_EQ(posts[2].code, Seed_File_Channel::add_one_seed_file);

  std::vector<SeedFileInfo> held;
  live.get_seed_infos(false, file, held);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].filesize, 400000u);
  EXPECT_EQ(held[0].buf_adv(), "buf");
  EXPECT_EQ(held[0].text_adv(), "text");

  // Both records survive the removal of the stale one, and describe the new file.
  std::uint8_t cid[20], gcid[20];
  std::uint64_t size = 0, time = 0;
  ASSERT_TRUE(FileUtil::read_qcid_ids(index_path(file, ".qcid"), cid, 20, gcid, 20, size, time));
  EXPECT_EQ(size, 400000u);
  ConfigReader idx = read_record(index_path(file));
  EXPECT_EQ(idx.get_string("CID", ""), held[0].cid_hex());
  EXPECT_EQ(idx.get_string("buf_adv", ""), "buf");
  EXPECT_EQ(idx.get_string("running_adv", ""), "run");
  // The rows are committed with their batch, within a second.
  EXPECT_TRUE(Service_Loop::wait_until([&] { return published_rows() == std::vector<std::string>{row_of(held[0])}; }));
}
