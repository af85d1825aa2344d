// The running publish service under hostile names, changed files and a full disk: what is
// published stays described alike by the catalogue file, the records, the publish database and
// the play-URL file, also across a restart.
#include "publish_run_fixture.h"

#include "tests/support/wait_for.h"

#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace publish_run;

// Names the catalogue file or the play-URL file cannot hold are not published; two names that
// fold to one record name ("x_y.wmv" beside "x/y.wmv") are published with their own records and
// ids. Everything stands as it was after a restart, with no identifier computed again.
TEST_F(Publish_Run, HostileNamesAndFoldedRecordNamesAfterARestart) {
  struct Case {
    const char* name;
    bool published;
  };
  const Case cases[] = {
      {"plain.rm", true},          {"line\nbreak.rm", false}, {"carriage\rreturn.rm", false},
      {"field{|}mark.rm", false},  {"control\x01.rm", false}, {"x_y.wmv", true},
      {"x/y.wmv", true},           {"x:y.wmv", true},
  };
  std::vector<std::string> published;
  std::uint32_t seed = 10;
  for (const Case& c : cases) {
    const std::string path = add_media(c.name, 300000, seed++);
    if (c.published) published.push_back(path);
  }
  std::sort(published.begin(), published.end());
  ASSERT_EQ(tessera("-i").exit_code, 0);
  auto service = start();
  ASSERT_TRUE(service);
  ask_for_scan();
  ASSERT_TRUE(wait_described(published)) << read(tree_ + "/dat/seedfiles.dat");

  // The three folded names hold three records and three different CIDs.
  const auto cids = catalogue_cids();
  std::set<std::string> folded_cids;
  std::set<std::string> folded_records;
  for (const char* name : {"x_y.wmv", "x/y.wmv", "x:y.wmv"}) {
    folded_cids.insert(cids.at(media_ + "/" + name));
    folded_records.insert(record(media_ + "/" + name, ".idx"));
    folded_records.insert(record(media_ + "/" + name, ".qcid"));
  }
  EXPECT_EQ(folded_cids.size(), 3u);
  EXPECT_EQ(folded_records.size(), 6u);
  stop(*service);
  EXPECT_EQ(count(log(), "has a name the catalogue cannot hold"), 4u) << "one WARN per hostile name and scan";
  const std::size_t created = count(log(), "successfully create qcid file");
  EXPECT_EQ(created, published.size());

  service = start();
  ask_for_scan();
  ASSERT_TRUE(wait_described(published)) << read(tree_ + "/dat/seedfiles.dat");
  stop(*service);
  EXPECT_EQ(catalogue_cids(), cids);
  EXPECT_EQ(count(log(), "successfully create qcid file"), created);
  // Only the published names reach the play-URL file, one line each.
  EXPECT_EQ(count(read(tree_ + "/dat/auto_url.txt"), "\r\n"), published.size());
}

// A rescan looks at the published files again: a file rewritten in place or truncated is
// published anew with new ids (and nothing of its old ids stays), a file cut below the
// least seed size is unpublished.
TEST_F(Publish_Run, ChangedFilesArePublishedAnewAtTheNextScan) {
  const std::string rewritten = add_media("rewritten.rm", 300000, 1);
  const std::string truncated = add_media("truncated.rm", 400000, 2);
  const std::string shrunk = add_media("shrunk.rm", 300000, 3);
  const std::string kept = add_media("kept.rm", 300000, 4);
  std::vector<std::string> files = {rewritten, truncated, shrunk, kept};
  std::sort(files.begin(), files.end());
  ASSERT_EQ(tessera("-i").exit_code, 0);
  auto service = start();
  ASSERT_TRUE(service);
  ask_for_scan();
  ASSERT_TRUE(wait_described(files));
  const auto before = catalogue_cids();

  catalogue_test::make_test_file(rewritten, 300000, 99);  // same size, other bytes
  std::filesystem::resize_file(truncated, 300000);
  std::filesystem::resize_file(shrunk, 1000);
  files = {kept, rewritten, truncated};
  std::sort(files.begin(), files.end());
  ask_for_scan();
  // Each changed file leaves and comes back in turn: wait for the last of them.
  std::map<std::string, std::string> after;
  EXPECT_TRUE(kxtest::wait_for([&] {
    after = catalogue_cids();
    return after.size() == 3 && after[rewritten] != before.at(rewritten) && after[truncated] != before.at(truncated) &&
           described_files() == files;
  })) << read(tree_ + "/dat/seedfiles.dat");
  EXPECT_NE(after[rewritten], before.at(rewritten));
  EXPECT_NE(after[truncated], before.at(truncated));
  EXPECT_EQ(after[kept], before.at(kept));
  EXPECT_FALSE(std::filesystem::exists(record(shrunk, ".idx")));
  EXPECT_EQ(published_rows().size(), 3u);
  stop(*service);
}

namespace {

// A small file system the test mounts over a folder of the tree; unmounted when it goes.
class Small_Disk {
 public:
  Small_Disk(const std::string& folder, std::size_t bytes) : folder_(folder) {
    std::filesystem::create_directories(folder);
    mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str()) == 0;
    error_ = errno;
  }
  ~Small_Disk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  std::string why_not() const { return std::strerror(error_); }
  // Fills the file system up with a file of its own; false when it did not fill.
  bool fill() {
    const std::string path = folder_ + "/filler";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    const std::string block(4096, 'f');
    bool full = false;
    while (!full) full = std::fwrite(block.data(), 1, block.size(), out) != block.size() || std::fflush(out) != 0;
    std::fclose(out);
    return true;
  }
  void empty() { std::filesystem::remove(folder_ + "/filler"); }

 private:
  std::string folder_;
  bool mounted_ = false;
  int error_ = 0;
};

}  // namespace

// With the record folder and the catalogue's folder full, a cancel is answered and changes
// no file; once there is room again, the next save writes the record the full disk refused,
// so the catalogue file and the records agree, running and after a restart.
TEST_F(Publish_Run, FullDiskDuringACancelLeavesCatalogueAndRecordsInStep) {
  Small_Disk records(tree_ + "/sysfile", 1 << 20);
  if (!records.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (" << records.why_not() << ")";
  Small_Disk data(tree_ + "/dat", 1 << 20);
  ASSERT_TRUE(data.mounted()) << data.why_not();
  std::vector<std::string> files = {add_media("a.rm", 300000, 1), add_media("b.rm", 300000, 2),
                                    add_media("c.rm", 300000, 3)};
  std::sort(files.begin(), files.end());
  ASSERT_EQ(tessera("-i").exit_code, 0);
  auto service = start();
  ASSERT_TRUE(service);
  ask_for_scan();
  ASSERT_TRUE(wait_described(files));
  const std::string catalogue = read(tree_ + "/dat/seedfiles.dat");

  ASSERT_TRUE(records.fill());
  ASSERT_TRUE(data.fill());
  file_op(k_cancel, files[0]);
  // The catalogue file is saved a moment after the change.
  ASSERT_TRUE(kxtest::wait_for([&] { return log().find("failed to save seedfile list") != std::string::npos; },
                               std::chrono::seconds(30)));
  EXPECT_EQ(read(tree_ + "/dat/seedfiles.dat"), catalogue) << "a failed save keeps the previous file whole";
  EXPECT_EQ(record_mid(read(record(files[0], ".idx"))), "1");
  Service_Status status;
  ASSERT_TRUE(query_service_status(*service, status));
  EXPECT_EQ(status.current_state, SERVICE_RUNNING);
  // The save is tried again by itself, and the record with it: the record's failure is logged
  // once, the retries' failures once, not at every retry.
  const std::size_t saves = count(log(), "save_seedfilelist_to_file()");
  ASSERT_TRUE(kxtest::wait_for([&] { return count(log(), "save_seedfilelist_to_file()") >= saves + 2; },
                               std::chrono::seconds(30)));
  EXPECT_EQ(count(log(), "can not open seed index file"), 1u) << log();
  EXPECT_EQ(count(log(), "seed index records still not written"), 1u) << log();

  records.empty();
  data.empty();
  file_op(k_cancel, files[1]);
  const auto agree = [&] {
    const auto mids = catalogue_mids();
    if (mids.size() != files.size()) return false;
    for (const auto& [path, mid] : mids) {
      if (record_mid(read(record(path, ".idx"))) != mid) return false;
    }
    return mids.at(files[0]) == "-1" && mids.at(files[1]) == "-1" && mids.at(files[2]) == "1";
  };
  EXPECT_TRUE(kxtest::wait_for(agree, std::chrono::seconds(30))) << read(tree_ + "/dat/seedfiles.dat");
  stop(*service);
  EXPECT_EQ(count(log(), "the seed index records that could not be written are written"), 1u) << log();
  service = start();
  stop(*service);
  EXPECT_TRUE(agree()) << read(tree_ + "/dat/seedfiles.dat");
}

// With the catalogue's folder full while a scan publishes, the catalogue file cannot be saved;
// nothing else changes afterwards, yet once there is room the save that failed is tried again by
// itself and the file holds what was published (a full disk is logged once, not at every try).
// Killed then, the service starts with every file published.
TEST_F(Publish_Run, CatalogueSaveRefusedByAFullDiskIsRetriedUntilItHoldsThePublishedFiles) {
  Small_Disk data(tree_ + "/dat", 1 << 20);
  if (!data.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (" << data.why_not() << ")";
  std::vector<std::string> files = {add_media("a.rm", 300000, 1), add_media("b.rm", 300000, 2)};
  std::sort(files.begin(), files.end());
  ASSERT_EQ(tessera("-i").exit_code, 0);
  auto service = start();
  ASSERT_TRUE(service);
  ASSERT_TRUE(data.fill());
  ask_for_scan();
  ASSERT_TRUE(kxtest::wait_for([&] { return log().find("failed to save seedfile list") != std::string::npos; },
                               std::chrono::seconds(30)));
  EXPECT_TRUE(catalogue_cids().empty());

  data.empty();
  const auto saved = [&] {
    const auto cids = catalogue_cids();
    return cids.size() == files.size() && cids.count(files[0]) == 1 && cids.count(files[1]) == 1;
  };
  EXPECT_TRUE(kxtest::wait_for(saved, std::chrono::seconds(30))) << read(tree_ + "/dat/seedfiles.dat");
  EXPECT_EQ(count(log(), "failed to save seedfile list"), 1u);

  Service_Status status;
  ASSERT_TRUE(query_service_status(*service, status));
  const pid_t pid = static_cast<pid_t>(status.process_id);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  ASSERT_TRUE(process_ended(pid));
  service = start();
  EXPECT_TRUE(wait_described(files)) << read(tree_ + "/dat/seedfiles.dat") << ::testing::PrintToString(published_rows());
  stop(*service);
}
