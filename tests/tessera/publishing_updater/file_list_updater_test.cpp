// The file-list updater thread over a live catalogue on a real service loop: a scan request
// publishes a directory end to end, files are added and deleted on request, a rescan of an
// unchanged directory computes nothing, and a stop request ends even a long hash promptly.
#include "tessera/catalogue/file_list_updater.h"
#include "tessera/catalogue/file_util.h"
#include "tests/tessera/publishing_support/publishing_tree.h"
#include "tests/tessera/publishing_support/service_loop.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>

using namespace publishing_test;

namespace {

class Updater_Test : public Publishing_Tree {
 protected:
  void TearDown() override {
    if (updater) {
      EXPECT_TRUE(updater->terminate());
    }
    updater.reset();
    service.reset();
    Publishing_Tree::TearDown();
  }

  // The service loop and a started updater over the test's live catalogue.
  void start(const std::string& extra_settings = "") {
    publishing_settings(extra_settings);
    service = std::make_unique<Service_Loop>(live);
    updater = std::make_unique<FileListUpdater>(live);
    updater->set_running(true);
    ASSERT_TRUE(updater->start());
  }
  bool wait_loaded(int n) {
    return Service_Loop::wait_until([&] { return service->idle() && live.count_loaded() == n; });
  }
  std::vector<std::string> catalogue_paths() {
    std::vector<SeedFileInfo> files;
    live.get_loaded_files(files);
    std::vector<std::string> paths = paths_of(files);
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  std::unique_ptr<Service_Loop> service;
  std::unique_ptr<FileListUpdater> updater;
};

}  // namespace

TEST_F(Updater_Test, ScanRequestPublishesTheDirectoryEndToEnd) {
  start();
  const std::vector<std::string> files = {make_media("show/a.rmvb", 300000), make_media("show/b.wmv", 400000),
                                          make_media("show/season/c.rm", 500000)};
  make_media("show/readme.txt", 300000);
  updater->request_scan_dir(media("show"), true);
  ASSERT_TRUE(wait_loaded(3));

  EXPECT_EQ(catalogue_paths(), files);
  std::vector<SeedFileInfo> held;
  live.get_loaded_files(held);
  std::vector<std::string> rows;
  for (const SeedFileInfo& r : held) {
    rows.push_back(row_of(r));
    EXPECT_TRUE(exists(index_path(r.path)));
    EXPECT_TRUE(exists(index_path(r.path, ".qcid")));
  }
  std::sort(rows.begin(), rows.end());
  // The rows are committed with their batch, within a second.
  EXPECT_TRUE(Service_Loop::wait_until([&] { return published_rows() == rows; }));
  service.reset();  // the catalogue file is written by then
  const std::string catalogue = read_file(path("dat/seedfiles.dat"));
  for (const std::string& f : files) EXPECT_NE(catalogue.find(f), std::string::npos) << f;
  const std::string dump = read_file(path("stat/last_loaded_seedfiles"));
  EXPECT_NE(dump.find("\n\n========================================================\n\n"), std::string::npos);
  EXPECT_NE(dump.find(files[0]), std::string::npos);
}

TEST_F(Updater_Test, RescanOfAnUnchangedDirectoryComputesNothing) {
  start();
  const std::string file = make_media("show/a.rmvb", 300000);
  updater->request_scan_dir(media("show"), true);
  ASSERT_TRUE(wait_loaded(1));
  ASSERT_TRUE(Service_Loop::wait_until([&] { return exists(path("stat/last_loaded_seedfiles")); }));
  const std::string qcid = read_file(index_path(file, ".qcid"));
  const auto posts_before = service->posts().size();

  // The catalogue holds the file, so a rescan leaves it (and its records) alone.
  std::filesystem::remove(path("stat/last_loaded_seedfiles"));
  updater->request_scan_dir(media("show"), true);
  ASSERT_TRUE(Service_Loop::wait_until([&] { return exists(path("stat/last_loaded_seedfiles")); }));
  EXPECT_EQ(service->posts().size(), posts_before);
  EXPECT_EQ(read_file(index_path(file, ".qcid")), qcid);
}

// A directory's settings file is read once a run: what the operator changes in it later
// stays unseen until the service starts again, while a file's own settings file is read anew
// at each scan that loads the file.
TEST_F(Updater_Test, DirectorySettingsAreReadOnceARunAFilesOwnAtEveryScan) {
  start();
  const std::string early = make_media("show/early.rm", 300000);
  const auto day = [](int days) {
    const std::time_t t = std::time(nullptr) + days * 86400;
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d", std::localtime(&t));
    return std::string(text);
  };
  const auto scan = [&] {
    std::filesystem::remove(path("stat/last_loaded_seedfiles"));
    updater->request_scan_dir(media("show"), true);
    return Service_Loop::wait_until([&] { return exists(path("stat/last_loaded_seedfiles")) && service->idle(); });
  };
  // Not in service before tomorrow: loaded as a candidate, not published.
  write("media/show/castfiles.conf",
        "castfiles.pub.starttime=" + day(1) + "\ncastfiles.pub.stoptime=" + day(2) + "\n");
  ASSERT_TRUE(scan());
  EXPECT_EQ(live.count_loaded(), 0);

  // The directory's window is lifted: the first values stand.
  write("media/show/castfiles.conf", "castfiles.pub.priority=2\n");
  ASSERT_TRUE(scan());
  EXPECT_EQ(live.count_loaded(), 0);

  // The file's own settings, written and then edited between scans, count at each.
  write("media/show/early.rm.conf", "castfiles.pub.stoptime=" + day(3) + "\n");
  ASSERT_TRUE(scan());
  EXPECT_EQ(live.count_loaded(), 0) << "the directory's start still holds";
  write("media/show/early.rm.conf",
        "castfiles.pub.starttime=" + day(-1) + "\ncastfiles.pub.stoptime=" + day(3) + "\n");
  ASSERT_TRUE(scan());
  ASSERT_TRUE(wait_loaded(1));
  const std::optional<SeedFileInfo> held = live.record_of(early);
  ASSERT_TRUE(held.has_value());
  EXPECT_GT(held->service_start_time, 0u);
  EXPECT_EQ(held->priority_level, 0u) << "the directory's later priority is not read";
}

TEST_F(Updater_Test, RescanUnpublishesFilesGoneFromTheDirectoryButNotFromAMissingOne) {
  start();
  const std::string kept = make_media("show/kept.rm", 300000);
  const std::string gone = make_media("show/gone.rm", 300000);
  const std::string elsewhere = make_media("other/film.rm", 300000);
  updater->request_scan_dir(media("show") + ";" + media("other"), true);
  ASSERT_TRUE(wait_loaded(3));

  std::filesystem::remove(gone);
  std::filesystem::rename(media("other"), media("other.moved"));  // a whole directory away
  updater->request_scan_dir(media("show") + ";" + media("other"), true);
  ASSERT_TRUE(wait_loaded(2));
  EXPECT_EQ(catalogue_paths(), (std::vector<std::string>{elsewhere, kept}));
  EXPECT_FALSE(exists(index_path(gone)));
  EXPECT_TRUE(Service_Loop::wait_until([&] { return published_rows().size() == 2u; }));
}

TEST_F(Updater_Test, RescanKeepsFilesItMayNotLookAt) {
  // A folder below the publish directory that the service may not enter: its files are not
  // known to be gone and stay published, while a file that is gone leaves. The rescan runs in
  // a child process as a user that the folder shuts out (root enters every folder).
  const std::string locked = make_media("show/locked/a.rm", 300000);
  live.add_seedfile_withcompare(record("show/locked/a.rm", 'A', 'B', 300000), false);
  live.add_seedfile_withcompare(record("show/gone.rm", 'C', 'D', 300000), false);
  using std::filesystem::perms;
  for (const std::string& dir : {root_.string(), media(""), media("show")}) {
    std::filesystem::permissions(dir, perms::owner_all | perms::group_read | perms::group_exec |
                                          perms::others_read | perms::others_exec);
  }
  std::filesystem::permissions(media("show/locked"), perms::none);

  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(out[0]);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    Seed_File_Channel::connect(
        [&](int code, std::unique_ptr<SeedFileInfo> r) {
          const std::string line = std::to_string(code) + " " + r->path + "\n";
          if (::write(out[1], line.data(), line.size()) < 0) ::_exit(3);
        },
        live);
    FileListUpdater child_updater(live);
    child_updater.set_running(true);
    if (!child_updater.start()) ::_exit(4);
    child_updater.request_scan_dir(media("show"), true);
    const bool scanned = Service_Loop::wait_until([] {
      std::uint32_t state = 0;
      std::int32_t filenum = 0, index = 0, total = 0, cur = 0;
      std::string file;
      scanstat::instance().get_scan_stat(state, filenum, index, file, total, cur);
      return state == SCAN_IDS_READY;
    });
    ::_exit(scanned && child_updater.terminate() ? 0 : 5);
  }
  ::close(out[1]);
  std::string posted;
  char buffer[512];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) posted.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  std::filesystem::permissions(media("show/locked"), perms::owner_all);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(posted, "8 " + media("show/gone.rm") + "\n");
}

TEST_F(Updater_Test, FilesAreAddedWithoutAWalkAndDeletedOnRequest) {
  castfiles("castfiles.pub.active=1\n");
  start();
  const std::string a = make_media("pub/a.rm", 300000);
  make_media("pub/b.rm", 300000);
  updater->request_scan_dir(media("pub"), false);  // sets the directories, no rescan
  std::list<std::string> add{a};
  updater->add_pub_files(add);
  EXPECT_TRUE(add.empty());
  ASSERT_TRUE(wait_loaded(1));
  EXPECT_EQ(catalogue_paths(), std::vector<std::string>{a});  // b was not walked

  std::list<std::string> remove{a, media("pub/unknown.rm")};
  updater->delete_pub_files(remove);
  ASSERT_TRUE(wait_loaded(0));
  EXPECT_FALSE(exists(index_path(a)));
  EXPECT_FALSE(exists(index_path(a, ".qcid")));
  EXPECT_TRUE(Service_Loop::wait_until([&] { return published_rows().empty(); }));
  EXPECT_TRUE(ForbidFilelist::instance().contains(a));
  const auto posts = service->posts();
  ASSERT_EQ(posts.size(), 2u);  // the unknown path posts nothing
  EXPECT_EQ(posts[1].code, Seed_File_Channel::del_one_seed_file);
}

TEST_F(Updater_Test, PublishedEntriesAreLoadedAndDumped) {
  start();
  const std::string file = make_media("new/a.rm", 300000);
  updater->add_dir_files({{0, file}}, 0);
  ASSERT_TRUE(wait_loaded(1));
  ASSERT_TRUE(Service_Loop::wait_until([&] { return exists(path("stat/last_loaded_seedfiles")); }));
  std::vector<SeedFileInfo> held;
  live.get_seed_infos(false, file, held);
  ASSERT_EQ(held.size(), 1u);
  // "CID, size, path" for the loaded file, then the separator and the (empty) candidates.
  EXPECT_EQ(read_file(path("stat/last_loaded_seedfiles")),
            held[0].cid_hex() + ", 300000, " + file + "\n\n\n========================================================\n\n");
}

TEST_F(Updater_Test, AnIntervalBeyondTheSecondsCountStillRuns) {
  // 2^28 hours in seconds is a multiple of 2^32: counted in 32 bits it would come to 0.
  start("seedhost.seedfile.index.sync.interval.hours=268435456\n");
  const std::string file = make_media("show/a.rm", 300000);
  updater->request_scan_dir(media("show"), true);
  ASSERT_TRUE(wait_loaded(1));
  EXPECT_TRUE(updater->is_started());
}

TEST_F(Updater_Test, ZeroIntervalEndsTheThreadAtOnce) {
  start("seedhost.seedfile.index.sync.interval.hours=0\n");
  make_media("show/a.rm", 300000);
  ASSERT_TRUE(Service_Loop::wait_until([&] { return !updater->is_started(); }));
  updater->request_scan_dir(media("show"), true);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(service->posts().empty());
}

TEST_F(Updater_Test, StopEndsALongHashPromptly) {
  start();
  const std::string file = media("long/huge.rmvb");
  std::filesystem::create_directories(media("long"));
  make_test_file(file, 64ull << 30, 1, 0);  // 64 GiB, sparse
  updater->request_scan_dir(media("long"), true);
  ASSERT_TRUE(Service_Loop::wait_until([] {
    std::uint32_t stat = 0;
    std::int32_t filenum = 0, index = 0, total = 0, cur = 0;
    std::string path;
    scanstat::instance().get_scan_stat(stat, filenum, index, path, total, cur);
    return cur > 2;
  }));
  // Hashing the whole file would take far longer than the wait.
  EXPECT_TRUE(updater->terminate(10000));
  EXPECT_FALSE(exists(index_path(file)));
  updater.reset();
}

TEST(Updater_Dirs, PathsBelowThePublishDirectories) {
  SeedFileList live;
  FileListUpdater updater(live);
  struct Case {
    const char* dirs;
    const char* path;
    bool in;
  };
  const Case cases[] = {
      {"/m/a;/m/b/", "/m/a/x.rm", true},
      {"/m/a;/m/b/", "/m/b/sub/x.rm", true},
      {"/m/a;/m/b/", "/m/ab/x.rm", false},   // a sibling with the same beginning
      {"/m/a;/m/b/", "/x/m/a/y.rm", false},  // the directory inside another path
      {"/m/a;/m/b/", "/m/a", false},
      {"/m/a;", "/q/x.rm", false},           // a final ';' adds no directory
      {"/m/a;;/m/b", "/q/x.rm", true},       // an empty piece stands for the root
      {"", "/m/a/x.rm", false},
      // Requests name paths: "." and ".." are resolved before the test.
      {"/m/a", "/m/a/../../etc/x.rm", false},
      {"/m/a", "/m/a/../ab/x.rm", false},
      {"/m/a", "/m/a/./sub/../x.rm", true},
      {"/m/a", "/m//a/x.rm", true},
      {"/m/c/../a", "/m/a/x.rm", true},
  };
  for (const Case& c : cases) {
    updater.request_scan_dir(c.dirs, false);
    EXPECT_EQ(updater.is_in_pub_dir_list(c.path), c.in) << c.dirs << " " << c.path;
  }
}
