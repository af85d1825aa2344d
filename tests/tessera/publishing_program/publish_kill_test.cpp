// The running publish service killed (SIGKILL) at random points of its start, its cancels and
// its publishes: after the kills the catalogue file, the records' states and the publish
// database's rows agree, and no temporary file is left.
#include "publish_run_fixture.h"

#include "tests/support/wait_for.h"

#include <signal.h>

#include <random>
#include <set>

using namespace publish_run;

namespace {

// Publishes six files in an undisturbed run, then repeats twenty rounds of starting the service,
// mostly sending it random cancels and publishes, and killing it after a short random delay. The
// rounds do not compare the files, so whatever one kill leaves behind is carried into the next
// start. A last start gets up to thirty seconds to bring catalogue, records and rows into step;
// the comparison is repeated after an orderly stop, and then leftover temporary names are searched
// for.
std::vector<std::string> temporaries(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().find(".kxtmp.") != std::string::npos) found.push_back(entry.path());
  }
  return found;
}

}  // namespace

TEST_F(Publish_Run, KillsAroundCancelsAndPublishesLeaveCatalogueRecordsAndRowsInStep) {
  std::vector<std::string> files;
  for (std::uint32_t i = 0; i < 6; ++i) files.push_back(add_media("f" + std::to_string(i) + ".rm", 300000, i + 1));
  std::sort(files.begin(), files.end());
  ASSERT_EQ(tessera("-i").exit_code, 0);
  auto service = start();
  ASSERT_TRUE(service);
  ask_for_scan();
  ASSERT_TRUE(wait_described(files));
  stop(*service);

  std::mt19937 random(20261217);  // seeded: a failing round can be replayed
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(start_service(*service)) << last_error_message();
    // A quarter of the kills land in the start (the catalogue's load and its repairs).
    if (pick(0, 3) != 0) {
      wait_for_state(*service, SERVICE_RUNNING);
      std::unique_ptr<monitortest::Wire_Client> client = monitortest::connect_when_listening(port_);
      ASSERT_TRUE(client->connected());
      for (int n = pick(1, 6); n > 0; --n) {
        const bool whole_folder = pick(0, 4) == 0;
        // The answers are not read, so the kill can land while an operation is still under way.
        client->send(file_op_frame(pick(0, 1) ? k_cancel : k_publish,
                                   whole_folder ? media_ : files[static_cast<std::size_t>(pick(0, 5))], whole_folder));
        std::this_thread::sleep_for(std::chrono::milliseconds(pick(0, 15)));
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(pick(0, 40)));
    Service_Status status;
    ASSERT_TRUE(query_service_status(*service, status));
    const pid_t pid = static_cast<pid_t>(status.process_id);
    // A pid of 0 would make the kill below signal the test's own process group.
    ASSERT_GT(pid, 0) << "round " << round;
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(process_ended(pid)) << "round " << round;
  }

  service = start();
  std::map<std::string, std::string> mids;
  const auto in_step = [&] {
    mids = catalogue_mids();
    std::set<std::string> paths;
    for (const auto& [path, mid] : mids) {
      if (record_mid(read(record(path, ".idx"))) != mid) return false;
      paths.insert(path);
    }
    std::vector<std::string> row_paths;
    // The path is what follows the row's last space, so this holds only for paths without spaces.
    for (const std::string& row : published_rows()) row_paths.push_back(row.substr(row.rfind(' ') + 1));
    std::sort(row_paths.begin(), row_paths.end());
    // The set holds each path once, so a duplicate row makes the lists differ.
    return std::vector<std::string>(paths.begin(), paths.end()) == row_paths;
  };
  EXPECT_TRUE(kxtest::wait_for(in_step, std::chrono::seconds(30))) << read(tree_ + "/dat/seedfiles.dat");
  stop(*service);
  EXPECT_TRUE(in_step()) << read(tree_ + "/dat/seedfiles.dat");
  // Cancelled files keep their catalogue line with another mid, so all six must remain whatever
  // the random operations were.
  EXPECT_EQ(mids.size(), files.size()) << "a kill loses no file of the catalogue";
  EXPECT_EQ(temporaries(tree_ + "/dat"), std::vector<std::string>{});
  EXPECT_EQ(temporaries(tree_ + "/sysfile"), std::vector<std::string>{});
}
