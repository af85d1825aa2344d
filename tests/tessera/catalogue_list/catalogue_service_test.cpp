// The catalogue on the service thread's event loop: the result channel's add and delete, the
// batched save of the catalogue file, the update-file-status timer, and the hub registration of
// an added file with two real hubs on 127.0.0.1.
#include "platform/proactor/proactor.h"
#include "tessera/catalogue/catalogue_channel.h"
#include "tessera/catalogue/catalogue_file_saver.h"
#include "tessera/catalogue/catalogue_report_files.h"
#include "tessera/catalogue/file_util.h"
#include "tessera/catalogue/published_rows_committer.h"
#include "tessera/catalogue/scanstat.h"
#include "tessera/catalogue/update_file_status_timer.h"
#include "tessera/hub/insert_bcid_command.h"
#include "tessera/hub/resource_report_handler.h"
#include "tests/peers/hub/test_hub.h"
#include "tests/support/captured_log.h"
#include "tests/platform/proactor/loopback.h"
#include "tests/tessera/catalogue_list/catalogue_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>

using namespace catalogue_test;

namespace {

bool run_until(proactor::Proactor& loop, const std::function<bool()>& done) {
  return looptest::run_until(loop, done, std::chrono::seconds(20));
}
using looptest::run_for;

// The two registration hubs, real ones on 127.0.0.1 that answer every Insert_Bcid with success,
// and the settings that name them.
struct Accepting_Hubs {
  static test_peers::Bytes accept(const test_peers::Hub_Request&) {
    test_peers::Bytes result;
    test_peers::hub_wire::put_u8(result, 1);
    return test_peers::hub_wire::p2s_body(Insert_Bcid_Resp_Command::COMMAND_ID, result);
  }
  std::string settings() const {
    return "seedhost.hub.tel.host=127.0.0.1\nseedhost.hub.tel.port=" + std::to_string(tel.port()) +
           "\nseedhost.hub.cnc.host=127.0.0.1\nseedhost.hub.cnc.port=" + std::to_string(cnc.port()) + "\n";
  }
  test_peers::Test_Hub tel{accept};
  test_peers::Test_Hub cnc{accept};
};

class Catalogue_Service : public Catalogue_Tree {
 protected:
  const std::string catalogue_file = "../dat/seedfiles.dat";
  const ACE_Time_Value delay{0, 200 * 1000};
  proactor::Proactor loop;
  SeedFileList list;
};

}  // namespace

TEST_F(Catalogue_Service, AddedFilesAreSavedOnceAfterTheirBatch) {
  Catalogue_File_Saver saver(list, catalogue_file, delay, &loop);
  for (char c : {'A', 'B', 'C'}) {
    const SeedFileInfo r = record(std::string(1, c) + ".rm", c, c + 1);
    catalogue_channel::handle_filelist_addonefile(list, &r, saver);
  }
  catalogue_channel::handle_filelist_addonefile(list, nullptr, saver);

  std::uint32_t total = 0, released = 0;
  scanstat::instance().get_file_counts(total, released);
  EXPECT_EQ(total, 3u);
  EXPECT_EQ(released, 3u);
  EXPECT_FALSE(std::filesystem::exists(root_ / "dat/seedfiles.dat"));  // not once per file

  ASSERT_TRUE(run_until(loop, [&] { return !saver.pending(); }));
  const std::string text = read_file(path("dat/seedfiles.dat"));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  EXPECT_NE(text.find(media("C.rm")), std::string::npos);
}

TEST_F(Catalogue_Service, DeletedFilesLeaveTheCountsAndTheSavedFile) {
  Catalogue_File_Saver saver(list, catalogue_file, delay, &loop);
  const SeedFileInfo kept = record("kept.rm", 'K', 'k');
  const SeedFileInfo gone = record("gone.rm", 'G', 'g', 1000, SeedFileInfo::MID_UNPUBLISHED);
  catalogue_channel::handle_filelist_addonefile(list, &kept, saver);
  catalogue_channel::handle_filelist_addonefile(list, &gone, saver);
  ASSERT_TRUE(saver.flush());

  catalogue_channel::handle_filelist_delonefile(list, &gone, saver);
  catalogue_channel::handle_filelist_delonefile(list, nullptr, saver);

  std::uint32_t total = 0, released = 0;
  scanstat::instance().get_file_counts(total, released);
  EXPECT_EQ(total, 1u);
  EXPECT_EQ(released, 1u);
  ASSERT_TRUE(run_until(loop, [&] { return !saver.pending(); }));
  const std::string text = read_file(path("dat/seedfiles.dat"));
  EXPECT_NE(text.find(kept.path), std::string::npos);
  EXPECT_EQ(text.find(gone.path), std::string::npos);
}

// Shutdown writes what is pending before the service reads as stopped.
TEST_F(Catalogue_Service, FlushWritesAPendingSaveAtOnceAndOnlyOnce) {
  Catalogue_File_Saver saver(list, catalogue_file, delay, &loop);
  EXPECT_TRUE(saver.flush());  // nothing pending
  EXPECT_FALSE(std::filesystem::exists(root_ / "dat/seedfiles.dat"));

  const SeedFileInfo r = record("a.rm", 'A', 'B');
  catalogue_channel::handle_filelist_addonefile(list, &r, saver);
  ASSERT_TRUE(saver.flush());
  EXPECT_FALSE(saver.pending());
  EXPECT_NE(read_file(path("dat/seedfiles.dat")).find(r.path), std::string::npos);

  std::filesystem::remove(root_ / "dat/seedfiles.dat");
  run_for(loop, 3 * 200);  // the cancelled timer writes nothing more
  EXPECT_FALSE(std::filesystem::exists(root_ / "dat/seedfiles.dat"));
}

TEST_F(Catalogue_Service, AFailedSaveStaysPendingForTheNextTry) {
  std::filesystem::create_directories(root_ / "dat/seedfiles.dat");
  Catalogue_File_Saver saver(list, catalogue_file, delay, &loop);
  saver.request();
  EXPECT_FALSE(saver.flush());
  EXPECT_TRUE(saver.pending());
  std::filesystem::remove(root_ / "dat/seedfiles.dat");
  EXPECT_TRUE(saver.flush());
  EXPECT_TRUE(std::filesystem::is_regular_file(root_ / "dat/seedfiles.dat"));
}

// A save that fails (a full disk) is tried again by itself, with no further change asking for
// it, after pauses that rise to their most; each kind of failure is logged once, however often
// it repeats, and the file is written as soon as it can be.
TEST_F(Catalogue_Service, AFailedSaveIsRetriedByItselfWithOneWarningPerKindOfFailure) {
  kxtest::Captured_Log log("Catalogue_File_Saver");
  const std::filesystem::path folder = root_ / "dat/cat";
  std::ofstream(folder) << "a file where the catalogue's folder belongs\n";  // ENOTDIR
  std::size_t saves = 0;
  kxtest::Captured_Log list_log("SeedFileList");
  const auto attempts = [&] {
    saves = 0;
    for (const auto& line : list_log.lines()) saves += line.text == "save_seedfilelist_to_file()";
    return saves;
  };
  Catalogue_File_Saver saver(list, "../dat/cat/seedfiles.dat", delay, &loop, ACE_Time_Value(0, 50 * 1000),
                             ACE_Time_Value(0, 200 * 1000));
  const SeedFileInfo r = record("a.rm", 'A', 'B');
  catalogue_channel::handle_filelist_addonefile(list, &r, saver);
  ASSERT_TRUE(run_until(loop, [&] { return attempts() >= 6; }));  // the pauses top out at 0.2 s
  EXPECT_TRUE(saver.pending());

  std::filesystem::remove(folder);
  std::filesystem::create_directories(folder / "seedfiles.dat");  // EISDIR
  const std::size_t before = attempts();
  ASSERT_TRUE(run_until(loop, [&] { return attempts() >= before + 3; }));
  EXPECT_TRUE(saver.pending());

  std::filesystem::remove(folder / "seedfiles.dat");
  ASSERT_TRUE(run_until(loop, [&] { return !saver.pending(); }));
  EXPECT_NE(read_file(path("dat/cat/seedfiles.dat")).find(r.path), std::string::npos);

  std::vector<std::string> warnings;
  for (const auto& line : log.lines()) {
    if (line.level == log4cplus::WARN_LOG_LEVEL) warnings.push_back(line.text);
  }
  ASSERT_EQ(warnings.size(), 2u) << ::testing::PrintToString(warnings);
  EXPECT_NE(warnings[0].find("errno=" + std::to_string(ENOTDIR)), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[1].find("errno=" + std::to_string(EISDIR)), std::string::npos) << warnings[1];
  EXPECT_TRUE(log.has(log4cplus::INFO_LOG_LEVEL, "seedfile list saved to '../dat/cat/seedfiles.dat' after failed saves"));
}

// The rows of the files that arrive together are committed together after the delay; one later
// change on its own still reaches the file then, and a stopping service commits at once.
TEST_F(Catalogue_Service, PublishDatabaseRowsAreCommittedAfterTheirBatch) {
  Catalogue_File_Saver saver(list, catalogue_file, delay, &loop);
  Published_Rows_Committer committer(list, delay, &loop);
  for (char c : {'A', 'B', 'C'}) {
    const SeedFileInfo r = record(std::string(1, c) + ".rm", c, c + 1);
    catalogue_channel::handle_filelist_addonefile(list, &r, saver);
  }
  EXPECT_TRUE(published_rows().empty());
  EXPECT_TRUE(committer.pending());
  ASSERT_TRUE(run_until(loop, [&] { return published_rows().size() == 3; }));
  EXPECT_FALSE(committer.pending());

  const SeedFileInfo b = record("B.rm", 'B', 'C');
  catalogue_channel::handle_filelist_delonefile(list, &b, saver);
  ASSERT_TRUE(run_until(loop, [&] { return published_rows().size() == 2; }));

  const SeedFileInfo d = record("D.rm", 'D', 'E');
  catalogue_channel::handle_filelist_addonefile(list, &d, saver);
  EXPECT_TRUE(committer.flush());
  EXPECT_EQ(published_rows().size(), 3u);
}

// The stop commits what waits and closes the database while the process still runs, so a
// reader that comes once the service reads as stopped finds every row in the file itself, not
// in a log that the exiting process would still be folding in under a lock. A change after it
// opens the database again.
TEST_F(Catalogue_Service, FinishingTheRowsLeavesThemInTheFileWithNothingHoldingIt) {
  Catalogue_File_Saver saver(list, catalogue_file, delay, &loop);
  Published_Rows_Committer committer(list, ACE_Time_Value(3600), &loop);
  for (char c : {'A', 'B'}) {
    const SeedFileInfo r = record(std::string(1, c) + ".rm", c, c + 1);
    catalogue_channel::handle_filelist_addonefile(list, &r, saver);
  }
  ASSERT_TRUE(committer.finish());
  EXPECT_FALSE(committer.pending());
  EXPECT_FALSE(std::filesystem::exists(root_ / "dat/published-wal"));
  EXPECT_EQ(published_rows().size(), 2u);

  const SeedFileInfo c = record("C.rm", 'C', 'D');
  catalogue_channel::handle_filelist_addonefile(list, &c, saver);
  ASSERT_TRUE(committer.finish());
  EXPECT_FALSE(std::filesystem::exists(root_ / "dat/published-wal"));
  EXPECT_EQ(published_rows().size(), 3u);
}

TEST_F(Catalogue_Service, StatusTimerClosesIdleFilesAndWritesTheSnapshot) {
  const struct {
    const char* what;
    std::string snapshot_setting;
    bool snapshot_written;
  } cases[] = {
      {"snapshot to its file", "../stat/snapshot_seedfiles", true},
      {"empty setting: no snapshot", "", false},
      {"snapshot that cannot be opened: the status is updated all the same", "../stat", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(root_ / "stat/snapshot_seedfiles");
    settings("seedhost.file.status.update.interval.seconds=1\nseedhost.seedfile.list.snapshot=" + c.snapshot_setting + "\n");
    SeedFileList files;
    ASSERT_TRUE(files.add_seedfile_withcompare(record("idle.rm", 'A', 'B'), false));
    SeedFileInfo* idle = files.find_by_path(media("idle.rm"));
    idle->file_handle = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(idle->file_handle, 0);

    UpdateFileStatusTimer timer(SeedHostApp::instance(), files, &loop);
    EXPECT_EQ(timer.interval(), 1);
    ASSERT_TRUE(run_until(loop, [&] { return idle->file_handle < 0; }));
    run_for(loop, 50);
    EXPECT_EQ(std::filesystem::exists(root_ / "stat/snapshot_seedfiles"), c.snapshot_written);
    if (c.snapshot_written) {
      EXPECT_EQ(read_file(path("stat/snapshot_seedfiles")), id_hex('A') + ", 1000, " + media("idle.rm") + ", [0-0]\n");
    }
  }
}

TEST_F(Catalogue_Service, ReportSenderSeesTheLoadedFiles) {
  ASSERT_TRUE(list.add_seedfile_withcompare(record("a.rm", 'A', 'B', 500), false));
  ASSERT_TRUE(list.add_seedfile_withcompare(record("n.rm", 'N', 'M', 600, SeedFileInfo::MID_NOT_LOADED), false));
  Catalogue_Report_Files files(list);
  const std::vector<Report_Resource> resources = files.get_loaded_files();
  ASSERT_EQ(resources.size(), 1u);
  EXPECT_EQ(hex(resources[0].cid, 20), id_hex('A'));
  EXPECT_EQ(hex(resources[0].gcid, 20), id_hex('B'));
  EXPECT_EQ(resources[0].file_size, 500u);
}

// An added file whose ".qcid" record holds its BCIDs reaches both registration hubs.
TEST_F(Catalogue_Service, AddedFileWithBcidsIsRegisteredWithBothHubs) {
  Accepting_Hubs hubs;
  test_peers::Test_Hub& tel = hubs.tel;
  test_peers::Test_Hub& cnc = hubs.cnc;
  settings(hubs.settings());
  // The registration is process-wide: made anew from these settings at its first use.
  Resource_Report_Handler::close();

  const SeedFileInfo with_bcids = record("with.rm", 'A', 'G', 600000);
  const SeedFileInfo without = record("without.rm", 'B', 'H', 700000);
  const std::string bcids = random_bytes(3 * 20, 11);
  ASSERT_EQ(FileUtil::write_qcid(index_path(with_bcids.path, ".qcid"), with_bcids.cid.data(), with_bcids.gcid.data(),
                                 reinterpret_cast<const std::uint8_t*>(bcids.data()), 3, with_bcids.filesize, 0),
            0);
  ASSERT_EQ(FileUtil::write_qcid(index_path(without.path, ".qcid"), without.cid.data(), without.gcid.data(), nullptr,
                                 0, without.filesize, 0),
            0);
  ASSERT_TRUE(list.add_seedfile_withinit(without, false));
  ASSERT_TRUE(list.add_seedfile_withinit(with_bcids, false));

  proactor::Proactor& process_loop = *proactor::Proactor::instance();
  ASSERT_TRUE(run_until(process_loop, [&] { return !tel.requests().empty() && !cnc.requests().empty(); }));
  run_for(process_loop, 200);
  for (test_peers::Test_Hub* hub : {&tel, &cnc}) {
    const auto requests = hub->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].command_id, Insert_Bcid_Command::COMMAND_ID);
    test_peers::hub_wire::Reader p{requests[0].parameters};
    p.string();  // this server's peer id
    EXPECT_EQ(p.string(), std::string(reinterpret_cast<const char*>(with_bcids.gcid.data()), 20));
    EXPECT_EQ(p.string(), bcids);
    EXPECT_EQ(p.string(), std::string(reinterpret_cast<const char*>(with_bcids.cid.data()), 20));
    EXPECT_EQ(p.u64(), 600000u);
    EXPECT_TRUE(p.ok);
  }
  Resource_Report_Handler::close();
}

// Files above 4 GiB have more than 2048 BCIDs: every one of them reaches the hubs, as many as
// the record's size gives.
TEST_F(Catalogue_Service, LargeFilesReachTheHubsWithAllTheirBcids) {
  Accepting_Hubs hubs;
  test_peers::Test_Hub& tel = hubs.tel;
  test_peers::Test_Hub& cnc = hubs.cnc;
  settings(hubs.settings());
  Resource_Report_Handler::close();

  constexpr std::uint64_t GiB = 1ull << 30;
  const struct {
    const char* rel;
    std::uint64_t size;
    std::uint32_t blocks;  // 2 MiB blocks from 128 MiB on
  } rows[] = {
      {"four.rmvb", 4 * GiB + 1, 2049},
      {"five.rmvb", 5 * GiB, 2560},
  };
  char letter = 'A';
  std::vector<std::string> sent;
  for (const auto& row : rows) {
    SeedFileInfo r = record(row.rel, letter, static_cast<char>(letter + 1), row.size);
    letter = static_cast<char>(letter + 2);
    // The media file itself, sparse: only the record's size matters here.
    const std::string media_path = make_media(row.rel, 1);
    ASSERT_EQ(::truncate(media_path.c_str(), static_cast<off_t>(row.size)), 0);
    ASSERT_EQ(FileUtil::gcid_block_size(row.size), 2u << 20);
    const std::string bcids = random_bytes(row.blocks * 20, row.blocks);
    ASSERT_EQ(FileUtil::write_qcid(index_path(r.path, ".qcid"), r.cid.data(), r.gcid.data(),
                                   reinterpret_cast<const std::uint8_t*>(bcids.data()), row.blocks, row.size, 0),
              0);
    ASSERT_TRUE(list.add_seedfile_withinit(r, false));
    sent.push_back(bcids);
  }

  proactor::Proactor& process_loop = *proactor::Proactor::instance();
  ASSERT_TRUE(run_until(process_loop, [&] { return tel.requests().size() >= 2 && cnc.requests().size() >= 2; }));
  for (test_peers::Test_Hub* hub : {&tel, &cnc}) {
    const auto requests = hub->requests();
    ASSERT_EQ(requests.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      SCOPED_TRACE(rows[i].rel);
      test_peers::hub_wire::Reader p{requests[i].parameters};
      p.string();  // this server's peer id
      p.string();  // GCID
      EXPECT_EQ(p.string(), sent[i]);
      p.string();  // CID
      EXPECT_EQ(p.u64(), rows[i].size);
      EXPECT_TRUE(p.ok);
    }
  }
  Resource_Report_Handler::close();
}
