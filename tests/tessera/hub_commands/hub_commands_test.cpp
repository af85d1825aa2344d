// The two hub commands and their answers, against frames built by the test hub's own code.
#include "tessera/hub/insert_bcid_command.h"
#include "tessera/hub/query_shub_res_command.h"
#include "tests/peers/hub/hub_wire.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using test_peers::Bytes;
namespace wire = test_peers::hub_wire;

namespace {

// Joins the two blocks that a command encodes into, giving one contiguous frame that wire::open
// can take apart. A failed encode is recorded but does not stop the test.
Bytes encode(Protocol_Command& cmd) {
  ACE_Message_Block header(Protocol_Command::HEADER_LENGTH);
  // body_length() counts the plain body; enciphering pads it, so the block needs the extra room.
  ACE_Message_Block body(cmd.body_length() + Protocol_Command::CIPHER_ROOM);
  EXPECT_EQ(cmd.encode(header, body), 0);
  Bytes frame(header.rd_ptr(), header.wr_ptr());
  frame.insert(frame.end(), body.rd_ptr(), body.wr_ptr());
  return frame;
}

// Decodes a whole received frame as the client does: header block, exactly the announced body.
int decode(Protocol_Command& response, const Bytes& frame) {
  ACE_Message_Block header(12);
  header.copy(reinterpret_cast<const char*>(frame.data()), 12);
  std::size_t n = frame.size() - 12;
  // The block has 8 bytes to spare, but copy moves the write pointer by n only, so the body's
  // length is still n.
  ACE_Message_Block body(n + 8);
  body.copy(reinterpret_cast<const char*>(frame.data()) + 12, n);
  return response.decode(header, body);
}

// One server record for query_answer. declared_delta shifts the record's announced length without
// changing the bytes written, which makes a record that contradicts itself.
struct Server {
  std::uint64_t v = 0;
  std::string s1, s2;
  int declared_delta = 0;
};

// A Query_Shub_Res_Resp body, cut after `fields` of its sixteen fields.
Bytes query_answer(const std::string& cid, const std::string& gcid, const std::string& bcid,
                   std::uint64_t size, const std::vector<Server>& servers = {}, int fields = 16) {
  Bytes p;
  // One step per field, in wire order, so that a body can be cut at a field boundary. The whole
  // server list, count included, is a single step, the fifth.
  std::function<void()> steps[] = {
      [&] { wire::put_u8(p, 1); },
      [&] { wire::put_u64(p, size); },
      [&] { wire::put_string(p, cid); },
      [&] { wire::put_u64(p, 77); },
      [&] {
        wire::put_u32(p, static_cast<std::uint32_t>(servers.size()));
        for (const auto& s : servers) {
          // The announced length leaves out its own 4 bytes. For "host" and "x" it is 8 + (4 + 4)
          // + (4 + 1) + 3 = 24. A delta of -1 wraps in the unsigned sum and still comes out as one
          // less.
          wire::put_u32(p, static_cast<std::uint32_t>(8 + 4 + s.s1.size() + 4 + s.s2.size() + 3 +
                                                      s.declared_delta));
          wire::put_u64(p, s.v);
          wire::put_string(p, s.s1);
          wire::put_string(p, s.s2);
          wire::put_u8(p, 1);
          wire::put_u8(p, 2);
          wire::put_u8(p, 3);
        }
      },
      [&] { wire::put_u8(p, 6); },
      [&] { wire::put_string(p, gcid); },
      [&] { wire::put_u32(p, 8); },
      [&] { wire::put_u32(p, 9); },
      [&] { wire::put_u8(p, 10); },
      [&] { wire::put_string(p, bcid); },
      [&] { wire::put_u32(p, 12); },
      [&] { wire::put_u32(p, 13); },
      [&] { wire::put_u32(p, 14); },
      [&] { wire::put_u32(p, 15); },
      [&] { wire::put_u32(p, 16); },
  };
  // With fields = 11 the last step run is the BCID; more than 16 would run past the array.
  for (int i = 0; i < fields; ++i) steps[i]();
  return wire::p2s_body(2002, p);
}

const std::string cid(20, 'C');
const std::string gcid(20, 'G');

}  // namespace

TEST(Hub_Commands, QueryRequestLayout) {
  Query_Shub_Res_Command cmd(1, "", cid, 0x1122334455667788ull, "", 1, 0, "", 0, 0, 1, 1);
  Bytes frame = encode(cmd);
  // 12 header bytes plus 80 enciphered ones: the 68 plain bytes are padded up to the next multiple
  // of 16.
  ASSERT_EQ(frame.size(), 92u);
  wire::Opened o;
  ASSERT_TRUE(wire::open(frame, o));
  EXPECT_EQ(o.version, 50u);
  ASSERT_EQ(o.plain.size(), 68u);
  wire::Reader r{o.plain};
  EXPECT_EQ(r.u32(), 0u);     // reserved
  EXPECT_EQ(r.u16(), 0u);     // flags
  EXPECT_EQ(r.u16(), 2001u);  // command id
  EXPECT_EQ(r.u8(), 1u);
  EXPECT_EQ(r.string(), "");
  EXPECT_EQ(r.string(), cid);
  EXPECT_EQ(r.u64(), 0x1122334455667788ull);
  EXPECT_EQ(r.string(), "");
  EXPECT_EQ(r.u32(), 1u);
  EXPECT_EQ(r.u8(), 0u);
  EXPECT_EQ(r.string(), "");
  EXPECT_EQ(r.u32(), 0u);
  EXPECT_EQ(r.u8(), 0u);
  EXPECT_EQ(r.u32(), 1u);
  EXPECT_EQ(r.u8(), 1u);
  EXPECT_TRUE(r.ok);
  // Nothing may follow the last field; an extra one would pass the reads above and show only here.
  EXPECT_EQ(r.at, o.plain.size());
  EXPECT_NE(dynamic_cast<Query_Shub_Res_Command_Resp*>(cmd.create_response().get()), nullptr);
}

TEST(Hub_Commands, InsertBcidRequestLayout) {
  std::string bcid(40, 'B');
  Insert_Bcid_Command cmd("00E04C0123450000", gcid, bcid, cid, 987654321);
  Bytes frame = encode(cmd);
  wire::Opened o;
  ASSERT_TRUE(wire::open(frame, o));
  EXPECT_EQ(o.version, 54u);
  // 128 plain bytes already fill whole blocks, so padding adds a full block of 16: 128 + 16 = 144.
  EXPECT_EQ(o.body_length, 144u);
  ASSERT_EQ(o.plain.size(), 128u);
  wire::Reader r{o.plain};
  // The reserved word and the flags are read only to move the reader on to the command id.
  r.u32();
  r.u16();
  EXPECT_EQ(r.u16(), 2013u);
  EXPECT_EQ(r.string(), "00E04C0123450000");
  EXPECT_EQ(r.string(), gcid);
  EXPECT_EQ(r.string(), bcid);
  EXPECT_EQ(r.string(), cid);
  EXPECT_EQ(r.u64(), 987654321u);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.at, o.plain.size());
  EXPECT_NE(dynamic_cast<Insert_Bcid_Resp_Command*>(cmd.create_response().get()), nullptr);
}

TEST(Hub_Commands, QueryAnswerDecodes) {
  // The second record has empty strings, so the decoder must step over zero-length fields and
  // still find the fields behind the list.
  Bytes frame = wire::seal(50, 9, query_answer(cid, gcid, std::string(60, 'B'), 1234,
                                              {{5, "host", "x"}, {6, "", ""}}));
  Query_Shub_Res_Command_Resp resp;
  ASSERT_EQ(decode(resp, frame), 0);
  EXPECT_EQ(resp.sequence(), 9u);
  EXPECT_EQ(resp.command_id(), 2002u);
  EXPECT_EQ(resp.file_size(), 1234u);
  EXPECT_EQ(resp.cid(), cid);
  EXPECT_EQ(resp.gcid(), gcid);
  EXPECT_EQ(resp.bcid(), std::string(60, 'B'));
  ASSERT_EQ(resp.servers().records().size(), 2u);
  EXPECT_EQ(resp.servers().records()[0].s1, "host");
  EXPECT_EQ(resp.servers().records()[0].o3, 3u);
  EXPECT_TRUE(resp.has_ids());
}

// Fields decoded before a failure keep their values. The GCID comes after the server list and
// before the BCID, so a bad server record leaves it empty while an oversized BCID does not.
// has_ids() can therefore be true although decode failed, and it does not depend on the BCID: it
// needs a GCID of exactly 20 bytes, as the 19 and 21 byte cases show.
TEST(Hub_Commands, QueryAnswerFailures) {
  struct Case {
    const char* what;
    Bytes plain;
    bool ok;
    std::string gcid_after, bcid_after;
    bool has_ids;
  } cases[] = {
      {"nothing known", query_answer("", "", "", 0), true, "", "", false},
      {"short gcid", query_answer(cid, std::string(19, 'G'), "", 1), true, std::string(19, 'G'), "",
       false},
      {"long gcid", query_answer(cid, std::string(21, 'G'), "", 1), true, std::string(21, 'G'), "",
       false},
      {"bcid of 4096", query_answer(cid, gcid, std::string(4096, 'B'), 1), true, gcid,
       std::string(4096, 'B'), true},
      {"bcid of 4097", query_answer(cid, gcid, std::string(4097, 'B'), 1), false, gcid, "", true},
      {"ends after field 11", query_answer(cid, gcid, "BB", 1, {}, 11), false, gcid, "BB", true},
      {"server record too long", query_answer(cid, gcid, "BB", 1, {{1, "a", "b", 1}}), false, "",
       "", false},
      {"server record too short", query_answer(cid, gcid, "BB", 1, {{1, "a", "b", -1}}), false, "",
       "", false},
  };
  for (const auto& c : cases) {
    // A new response for each case, since a decode leaves its fields behind.
    Query_Shub_Res_Command_Resp resp;
    EXPECT_EQ(decode(resp, wire::seal(50, 3, c.plain)) == 0, c.ok) << c.what;
    EXPECT_EQ(resp.gcid(), c.gcid_after) << c.what;
    EXPECT_EQ(resp.bcid(), c.bcid_after) << c.what;
    EXPECT_EQ(resp.has_ids(), c.has_ids) << c.what;
  }
}

// Bodies that cannot be deciphered, or headers that do not fit the body, leave result 0.
TEST(Hub_Commands, InsertAnswerAndUndecipherableBodies) {
  Bytes good_plain = wire::p2s_body(2014, Bytes{1});
  // The key depends on the version and sequence, so raw() has to write the same 54 and 5 for its
  // bodies to decipher with it.
  Bytes key = wire::frame_key(54, 5);
  // Builds a frame whose announced length is independent of the body's real size, which wire::seal
  // does not allow for.
  auto raw = [](std::uint32_t announced, const Bytes& body) {
    Bytes f;
    wire::put_u32(f, 54);
    wire::put_u32(f, 5);
    wire::put_u32(f, announced);
    f.insert(f.end(), body.begin(), body.end());
    return f;
  };
  // Makes a body whose deciphered last byte, the padding count, is the given value. Enciphering a
  // full block appends a block of valid padding; cutting back to 16 bytes drops it and leaves the
  // chosen byte last. Valid counts run from 1 to 16, so 0 and 17 lie just outside.
  auto block_ending_in = [&](std::uint8_t last) {
    Bytes block(16, 0x01);
    block[15] = last;
    Bytes c = wire::encipher(key, block);
    c.resize(16);
    return c;
  };
  Bytes sealed = wire::seal(54, 5, good_plain);
  // The cases fail at different stages: 0 and 20 bytes are no usable number of cipher blocks, and
  // the wrong announced length is 16 too large, so it is still a multiple of the block size and
  // only the comparison with the body can reject it. "result missing" deciphers properly but has
  // no parameter to read.
  struct Case {
    const char* what;
    Bytes frame;
    bool ok;
    std::uint8_t result;
  } cases[] = {
      {"good", sealed, true, 1},
      {"empty body", raw(0, {}), false, 0},
      {"20 bytes", raw(20, Bytes(20, 7)), false, 0},
      {"last byte 0", raw(16, block_ending_in(0)), false, 0},
      {"last byte 17", raw(16, block_ending_in(17)), false, 0},
      {"announced length differs", raw(static_cast<std::uint32_t>(sealed.size() - 12 + 16),
                                       Bytes(sealed.begin() + 12, sealed.end())),
       false, 0},
      {"result missing", wire::seal(54, 5, wire::p2s_body(2014, {})), false, 0},
  };
  for (const auto& c : cases) {
    Insert_Bcid_Resp_Command resp;
    EXPECT_EQ(decode(resp, c.frame) == 0, c.ok) << c.what;
    EXPECT_EQ(resp.result(), c.result) << c.what;
  }
}
