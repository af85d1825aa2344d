// The program reports its published files to its rera hub at start.
#include "conveyor_fixture.h"

#include "tests/conveyor/file_system/published_fixture.h"
#include "tests/peers/hub/test_hub.h"
#include "tests/support/loopback_sockets.h"
#include "tests/support/wait_for.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

using test_peers::Bytes;
using test_peers::Hub_Request;
namespace wire = test_peers::hub_wire;

TEST_F(Conveyor_Test, ReportsItsListToTheReraHubAtStart) {
  // The hub picks its answer by the first byte of the request: 0 is the online question, and
  // everything else is answered as a list report. The last number of the online answer asks for
  // the list, which is what brings the second request.
  test_peers::Test_Hub hub([](const Hub_Request& r) {
    Bytes b;
    if (!r.plain.empty() && r.plain[0] == 0) {
      wire::put_u8(b, 1);  // Is_Rc_Online_Resp: success, send the list
      wire::put_u8(b, 0);
      wire::put_u32(b, 1);
    } else {
      wire::put_u8(b, 3);  // Report_Rc_List_Resp: success
      wire::put_u8(b, 0);
    }
    return b;
  });
  ASSERT_TRUE(fstest::write_published(tree_ + "/dat/published",
                                      {{fstest::id_sql(1), fstest::id_sql(2), "1000", "/media/a.rm"},
                                       {fstest::id_sql(3), fstest::id_sql(4), "2000", "/media/b.rm"}}));
  // The hub address and port point at the test hub on the loopback, so the configured rera hub is
  // the one that records the requests.
  write("conf/settings.conf", "[P2P_Server]\nport=#" + std::to_string(kxtest::closed_port()) +
                                  "\n[Hubs]\n\"rera_hub\"=\"127.0.0.1\"\nrera_port=#" + std::to_string(hub.port()) + "\n");
  pid_t child = ::fork();
  if (child == 0) {
    std::string program = tree_ + "/bin/conveyor";
    ::execl(program.c_str(), program.c_str(), "-d", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(child, 0);
  // The outcome is kept and asserted only after the child has been signalled and reaped, so a
  // report that never comes does not leave a running process behind.
  bool reported = hub.wait_for_requests(2, std::chrono::seconds(30));
  ::kill(child, SIGTERM);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(reported) << read("log/conveyor.log");
  auto requests = hub.requests();
  ASSERT_EQ(requests[0].plain.at(0), 0u);  // Is_Rc_Online
  const Bytes& report = requests[1].plain;
  wire::Reader in{report};
  EXPECT_EQ(in.u8(), 2u);
  EXPECT_EQ(in.string().size(), 16u);  // the peer id
  ASSERT_EQ(in.u32(), 2u);
  // From the list's tail: the second row first.
  std::vector<std::uint64_t> sizes;
  // The reader moves forward with each call, so the reads must follow the order of the fields on
  // the wire: cid, size, gcid.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(in.u32(), 56u);
    std::string cid = in.string();
    sizes.push_back(in.u64());
    std::string gcid = in.string();
    // The first column of a published row is the gcid and the second the cid. The first entry
    // therefore carries 4 and 3, from the second row, and the next one 2 and 1.
    EXPECT_EQ(cid, fstest::id(static_cast<std::uint8_t>(i == 0 ? 4 : 2)));
    EXPECT_EQ(gcid, fstest::id(static_cast<std::uint8_t>(i == 0 ? 3 : 1)));
  }
  EXPECT_EQ(sizes, (std::vector<std::uint64_t>{2000, 1000}));
  EXPECT_EQ(in.u32(), 1u);
  EXPECT_TRUE(in.ok);
  // True only when the program ended by itself after SIGTERM; a process killed by the signal's
  // default action would fail here.
  EXPECT_TRUE(WIFEXITED(status));
}
