/*
 * Checks the two statistics messages, the ping and the CID list, both as bytes and as text. Each
 * test builds an application from a few settings, makes a command from it and encodes that into a
 * header block and a body block. The ping is compared byte by byte; the list goes through the test
 * collector's parser, which gives back its parameters grouped as strings, longs and ints. A list
 * is filled in a fixed order: add the files, then set the count, and call prepare before filling
 * it again.
 */
#include "tessera/core/peer_identity.h"
#include "tessera/hub/ping_command.h"
#include "tessera/hub/report_cid_list_command.h"
#include "tests/peers/stats/statistics_collector.h"
#include "tests/support/wire_bytes.h"
#include "tests/tessera/stats_support/test_app.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace {

using kxtest::Bytes;
using kxtest::concat;
using kxtest::counted;
using kxtest::le;
using stats_test::Test_App;

struct Encoded {
  int result;
  std::string header, body;
};

// A body_room of 0 means body_length() plus 8 spare bytes, so a body longer than announced shows
// up as a wrong size and not as a failed encode. The default header room is likewise larger than
// the 16 bytes the header takes.
Encoded encode(Report_Command& cmd, std::size_t header_room = 24, std::size_t body_room = 0) {
  ACE_Message_Block header(header_room);
  ACE_Message_Block body(body_room ? body_room : cmd.body_length() + 8);
  int result = cmd.encode(&header, &body);
  return {result, std::string(header.rd_ptr(), header.length()), std::string(body.rd_ptr(), body.length())};
}

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Ids differ from byte to byte and from one n to the next, so swapped or shifted parameters show.
// From n = 1 on the size needs more than 32 bits: entry(3) has 3 * 4294967296 + 12345, which a
// 32-bit field would cut to 12345.
Cid_List_Entry entry(int n) {
  Cid_List_Entry e;
  for (std::size_t i = 0; i < e.cid.size(); ++i) {
    e.cid[i] = static_cast<std::uint8_t>(n * 7 + i);
    e.gcid[i] = static_cast<std::uint8_t>(0xF0 - n - i);
  }
  e.filesize = 0x100000000ull * static_cast<std::uint64_t>(n) + 12345;
  return e;
}

std::string raw(const std::array<std::uint8_t, 20>& id) { return std::string(id.begin(), id.end()); }

std::vector<std::string> names(const std::vector<std::pair<std::string, std::string>>& params) {
  std::vector<std::string> out;
  for (const auto& p : params) out.push_back(p.first);
  return out;
}

}  // namespace

TEST(Stat_Messages, PingIsTheDocumentedLayout) {
  Test_App t({{"seedhost.stat.report.host", "edge-7"},
              {"seedhost.upload.server.bind.ip", "10.1.2.3"},
              {"seedhost.product.build.number", "300"}});
  Ping_Command ping(t.app());
  // The header carries the time of encoding, which the test can't know beforehand. Clock readings
  // on both sides of the encode give the range it must lie in; they are whole seconds, so equal
  // values are fine.
  const std::uint32_t before = static_cast<std::uint32_t>(std::time(nullptr));
  Encoded e = encode(ping);
  const std::uint32_t after = static_cast<std::uint32_t>(std::time(nullptr));
  ASSERT_EQ(e.result, 0);

  const std::string pid = get_peer_id(t.app().get_upload_ip(), static_cast<std::uint16_t>(t.app().get_upload_port()));
  ASSERT_EQ(pid.size(), 16u);
  const Bytes expected_body = concat({le(101, 2), le(1, 2), le(300, 4), counted(pid), le(1, 4), counted("host"),
                                      counted("edge-7"), le(0, 4), le(1, 4), counted("client_ip"), {10, 1, 2, 3}});
  EXPECT_EQ(bytes(e.body), expected_body);
  // 69 is the body without the host's text, and "edge-7" adds 6, giving 75. The 4-byte zero in the
  // expected bytes is the count of long parameters, which is written even when there are none.
  EXPECT_EQ(e.body.size(), 69u + 6u);
  EXPECT_EQ(ping.body_length(), e.body.size());

  ASSERT_EQ(e.header.size(), 16u);
  const Bytes h = bytes(e.header);
  EXPECT_EQ(Bytes(h.begin(), h.begin() + 8), concat({le(1, 4), le(0x4C27D9E5, 4)}));
  // The last byte is cast before its shift because a byte of 0x80 or more, promoted to int, would
  // be shifted into the sign bit.
  const auto time = static_cast<std::uint32_t>(h[8] | h[9] << 8 | h[10] << 16 | static_cast<std::uint32_t>(h[11]) << 24);
  EXPECT_GE(time, before);
  EXPECT_LE(time, after);
  EXPECT_EQ(Bytes(h.begin() + 12, h.end()), le(e.body.size(), 4));
}

TEST(Stat_Messages, ProductReleaseIsTheBuildNumberSignExtended) {
  struct Case {
    const char* setting;
    std::uint32_t release;
  };
  // The setting passes through a signed 16-bit value. 32767 is the largest that stays as it is;
  // 40000 is 0x9C40, whose top bit is set, so it widens to 0xFFFF9C40.
  for (const Case& c : {Case{"241", 241}, Case{"32767", 32767}, Case{"40000", 0xFFFF9C40u}, Case{"-2", 0xFFFFFFFEu}}) {
    Test_App t({{"seedhost.product.build.number", c.setting}});
    Ping_Command ping(t.app());
    // Header and body come from two separate encodes, so this also relies on encoding leaving the
    // command as it was.
    auto m = test_peers::parse_stat_message(encode(ping).header, encode(ping).body);
    ASSERT_TRUE(m) << c.setting;
    EXPECT_EQ(m->product_release, c.release) << c.setting;
  }
}

TEST(Stat_Messages, CidListOfOneFile) {
  Test_App t({{"seedhost.external.ip.0", "192.168.7.9"}});
  Report_Cid_List_Command cmd(t.app());
  cmd.add_cid(entry(3));
  cmd.set_cid_num();
  Encoded e = encode(cmd);
  ASSERT_EQ(e.result, 0);
  EXPECT_EQ(cmd.body_length(), e.body.size());
  auto m = test_peers::parse_stat_message(e.header, e.body);
  ASSERT_TRUE(m) << "the body has gaps or a wrong length";
  EXPECT_EQ(m->cmd, 100);
  EXPECT_EQ(m->cmd_version, 1);
  EXPECT_EQ(m->version, 1u);
  EXPECT_EQ(names(m->strings), (std::vector<std::string>{"cid0", "gcid0", "host"}));
  EXPECT_EQ(*m->string_param("cid0"), raw(entry(3).cid));
  EXPECT_EQ(*m->string_param("gcid0"), raw(entry(3).gcid));
  EXPECT_EQ(*m->string_param("host"), "seedhost") << "default host text";
  ASSERT_EQ(m->longs.size(), 1u);
  EXPECT_EQ(m->longs[0].first, "filesize0");
  EXPECT_EQ(m->longs[0].second, entry(3).filesize);
  ASSERT_EQ(m->ints.size(), 2u);
  EXPECT_EQ(m->ints[0], (std::pair<std::string, std::uint32_t>("cid_num", 1)));
  EXPECT_EQ(m->ints[1].first, "client_ip");
  // The address's octets in dotted order, read as a little-endian u32.
  EXPECT_EQ(m->ints[1].second, 192u | 168u << 8 | 7u << 16 | 9u << 24);
}

TEST(Stat_Messages, ParametersRunInByteOrderOfTheirNames) {
  Test_App t({});
  Report_Cid_List_Command cmd(t.app());
  // Eleven files are the fewest that give a two-digit index, which is where name order and numeric
  // order part.
  for (int i = 0; i < 11; ++i) cmd.add_cid(entry(i));
  cmd.set_cid_num();
  Encoded e = encode(cmd);
  auto m = test_peers::parse_stat_message(e.header, e.body);
  ASSERT_TRUE(m);
  std::vector<std::string> expected;
  for (const char* stem : {"cid", "gcid"}) {
    // Names compare character by character, so "10" comes after "1" and before "2". For the same
    // reason the third long parameter below is filesize10, not filesize2.
    for (const char* index : {"0", "1", "10", "2", "3", "4", "5", "6", "7", "8", "9"}) {
      expected.push_back(std::string(stem) + index);
    }
  }
  expected.push_back("host");
  EXPECT_EQ(names(m->strings), expected);
  EXPECT_EQ(m->longs[1].first, "filesize1");
  EXPECT_EQ(m->longs[2].first, "filesize10");
  EXPECT_EQ(m->longs[2].second, entry(10).filesize);
  EXPECT_EQ(*m->int_param("cid_num"), 11u);
}

TEST(Stat_Messages, PrepareReopensTheListForTheNextFiles) {
  Test_App t({});
  Report_Cid_List_Command cmd(t.app());
  for (int i = 0; i < 5; ++i) cmd.add_cid(entry(i));
  cmd.set_cid_num();
  // Anything left from the first five files would show below as cid1 to cid4, and an index that
  // was not reset would name the new file cid5.
  cmd.prepare();
  EXPECT_EQ(cmd.cid_count(), 0u);
  cmd.add_cid(entry(9));
  cmd.set_cid_num();
  auto m = test_peers::parse_stat_message(encode(cmd).header, encode(cmd).body);
  ASSERT_TRUE(m);
  EXPECT_EQ(names(m->strings), (std::vector<std::string>{"cid0", "gcid0", "host"}));
  EXPECT_EQ(*m->string_param("cid0"), raw(entry(9).cid));
  EXPECT_EQ(*m->int_param("cid_num"), 1u);
}

TEST(Stat_Messages, BlocksTooSmallFailTheEncode) {
  Test_App t({});
  Report_Cid_List_Command cmd(t.app());
  for (int i = 0; i < 100; ++i) cmd.add_cid(entry(i));
  cmd.set_cid_num();
  EXPECT_EQ(encode(cmd, 24, cmd.body_length()).result, 0) << "body_length is exactly what is written";
  EXPECT_EQ(encode(cmd, 24, cmd.body_length() - 1).result, -1);
  // The header needs 16 bytes, so 15 must fail. The body gets its default room here, which leaves
  // the header as the cause.
  EXPECT_EQ(encode(cmd, 15, 0).result, -1);
}

TEST(Stat_Messages, TextDumpShowsEveryParameter) {
  Test_App t({{"seedhost.stat.report.host", "h1"}, {"seedhost.upload.server.bind.ip", "1.2.3.4"}});
  Report_Cid_List_Command cmd(t.app());
  Cid_List_Entry e;
  e.cid.fill(0xAB);
  e.gcid.fill(0x01);
  e.filesize = 777;
  cmd.add_cid(e);
  cmd.set_cid_num();
  const std::string pid = get_peer_id(t.app().get_upload_ip(), static_cast<std::uint16_t>(t.app().get_upload_port()));
  // The old text must be gone afterwards: to_string replaces the string and does not append to it.
  std::string text = "stale";
  cmd.to_string(text);
  EXPECT_EQ(text,
            "Report Command :\r\nprotocol_version=1\r\nbody :\r\n"
            "cmd=Report_Cid_List[100]\r\ncmd_version=1\r\nproduct_release=241\r\npid=" + pid + "\r\n"
            "string_params.size=3\r\n"
            "cid0=ABABABABABABABABABABABABABABABABABABABAB\r\n"
            "gcid0=0101010101010101010101010101010101010101\r\n"
            "host=h1\r\n"
            "long_params.size=1\r\nfilesize0=777\r\n"
            "int_params.size=2\r\ncid_num=1\r\nclient_ip=67305985\r\n");
}
