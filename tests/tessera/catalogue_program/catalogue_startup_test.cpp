// The catalogue in the running publish service: loaded from its file at start-up, and listed by
// the status timer's snapshot while the service runs.
#include "program_fixture.h"

#include "platform/service/service_manager.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace svc;

namespace {

// A file that cannot be opened reads as an empty string, so the polling below may begin before the
// service has written its snapshot.
std::string read(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST_F(Program_Test, CatalogueFileIsLoadedAtStartAndListedByTheStatusTimer) {
  const std::string film = tree_ + "/media/film.rmvb";
  write("media/film.rmvb", std::string(4096, 'x'));
  std::string record = film + ".idx";
  // The record's name is the whole media path with each slash turned into an underscore, which
  // makes it one file directly in sysfile.
  for (char& c : record) {
    if (c == '/') c = '_';
  }
  write("sysfile/" + record, "## DO NOT MODIFY THIS FILE!!\nmid=1\n");
  const std::string cid(40, 'A');
  // The size given here is that of the film written above. The first id, the size and the path
  // come back in the snapshot line.
  write("dat/seedfiles.dat", "666{|}" + cid + "{|}" + std::string(40, 'B') + "{|}" + film + "{|}4096{|}000{|}1{|}60\n");
  write("conf/seedhost.conf",
        "# test settings\nreport.domain=127.0.0.1\nsystem.file.path=../sysfile/\n"
        "seedhost.file.status.update.interval.seconds=1\n");

  ASSERT_EQ(tessera("-i").exit_code, 0);
  auto service = publish_service();
  ASSERT_TRUE(service);
  ASSERT_TRUE(start_service(*service)) << last_error_message();
  Service_Status status = wait_for_state(*service, SERVICE_RUNNING);

  const std::string snapshot = tree_ + "/stat/snapshot_seedfiles";
  const std::string listed = cid + ", 4096, " + film + ", [0-0]\n";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  // An empty or half-written snapshot differs from the expected text and just means another round.
  // Running out of time is no failure in itself: the check after the loop reads the file once more
  // and shows what it holds.
  while (read(snapshot) != listed && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(read(snapshot), listed);

  ASSERT_TRUE(control_service(*service, SERVICE_CONTROL_STOP, status)) << last_error_message();
  status = wait_for_state(*service, SERVICE_STOPPED);
  EXPECT_EQ(status.win32_exit_code, 0u);
  EXPECT_NE(log().find("load from seedfiles.dat success"), std::string::npos);
}
