/*
 * Drives send_rc_command over a real loopback connection against a scripted peer, one connection
 * per case. The peer picks its answer by arrival index, so the cases must run in array order, each
 * sending exactly one report. Every pass checks both ends: what the client made of the answer, and
 * what the peer decoded from the request.
 */
#include "common/socket_helpers.h"
#include "tessera/hub/rc_exchange.h"
#include "tests/tessera/report_rc/report_server_peer.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(RcExchange, ReportReachesTheServerAndOnlyWellFormedAnswersCount) {
  struct Case {
    const char* name;
    std::optional<std::string> answer;
    bool answered;
    std::uint32_t result;
  } cases[] = {
      {"accepted", wire::report_answer(0), true, 0},
      {"refused", wire::report_answer(4), true, 4},
      {"body length 7", wire::report_answer(0, 7), false, 0},
      {"type 101", wire::report_answer(0, 6, 101), false, 0},
      {"short answer", wire::report_answer(0).substr(0, 10), false, 0},
      {"closed without answer", std::string(), false, 0},
      {"silent", std::nullopt, false, 0},
  };
  std::size_t n = 0;
  Report_Server_Peer server([&](std::size_t index) { return cases[index].answer; });

  for (const auto& c : cases) {
    report_quma_rc_cmd cmd;
    for (char fill : {'a', 'b', 'c'}) {
      Report_Resource r;
      std::memset(r.cid, fill, sizeof r.cid);
      std::memset(r.gcid, fill + 1, sizeof r.gcid);
      // Puts the size above 32 bits, so a codec that cut it to one 32-bit word would be caught:
      // for 'b' (98) the size is 841813590016.
      r.file_size = static_cast<std::uint64_t>(fill) << 33;
      cmd.resources().push_back(r);
    }
    int s = tcp_connect("127.0.0.1", server.port(), 5);
    ASSERT_GE(s, 0);
    ASSERT_TRUE(set_socket_timeouts(s, 1));
    auto response = send_rc_command(cmd, s);
    ::close(s);

    ASSERT_EQ(response != nullptr, c.answered) << c.name;
    if (response) {
      EXPECT_EQ(response->result(), c.result) << c.name;
    }
    ASSERT_TRUE(server.wait_for(++n));
    // The peer stores a report before it chooses the answer, so the last entry belongs to this
    // case even when the answer was broken or missing.
    const Received_Report report = server.reports().back();
    ASSERT_TRUE(report.well_formed) << c.name;
    EXPECT_EQ(report.address, "127.0.0.1");
    EXPECT_EQ(report.port, 5150);
    ASSERT_EQ(report.resources.size(), 3u);
    EXPECT_EQ(report.resources[1].cid, std::string(20, 'b'));
    EXPECT_EQ(report.resources[1].gcid, std::string(20, 'c'));
    EXPECT_EQ(report.resources[1].size, std::uint64_t{'b'} << 33);
  }
}
