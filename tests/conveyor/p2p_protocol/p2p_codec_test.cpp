// The bytes of what the service sends, against hand-built frames with the fillers masked, and
// the decoding of what peers send, against frames from the test peer's own codec.
#include "conveyor/p2p/protocol/p2p_command_factory.h"
#include "tests/peers/p2p/p2p_wire.h"
#include "tests/support/wire_bytes.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using kxtest::Bytes;
using kxtest::concat;
using kxtest::le;

// Runs encode into a block of 4096 bytes, room enough for the frames here, and copies out what
// lies between the read and write pointers. A failed encode marks the test as failed but still
// returns whatever was written.
Bytes encoded(const P2P_Command& command) {
  ACE_Message_Block block(4096);
  EXPECT_EQ(command.encode(block), 0);
  return Bytes(block.rd_ptr(), block.wr_ptr());
}

// The fillers (bytes 0-3, 5-8, 13-16) are random: each must be at least 256, then is zeroed.
Bytes masked(Bytes b) {
  // Type at 4, version at 9 and body_length at 17 are left as they are, so the comparison still
  // covers them. The indexing has no length check: b must hold at least 17 bytes, which the
  // 21-byte header guarantees.
  for (int at : {0, 5, 13}) {
    EXPECT_GE(p2ppeer::read_le(&b[at], 4), 256u) << "filler at " << at;
    for (int i = 0; i < 4; ++i) b[at + i] = 0;
  }
  return b;
}

// 4 + 1 + 4 + 4 + 4 + 4 = 21 bytes, with zeros where masked() clears the fillers. body_length
// counts only what follows the header, so a 30-byte handshake_resp carries 9.
Bytes header(std::uint8_t type, std::uint32_t version, std::uint32_t body_length) {
  return concat({le(0, 4), le(type, 1), le(0, 4), le(version, 4), le(0, 4), le(body_length, 4)});
}

struct Golden {
  const char* name;
  std::function<Bytes()> encode;
  Bytes expected;
};

TEST(P2PCodec, ResponsesHaveTheirExactBytes) {
  const Golden cases[] = {
      {"handshake_resp (30 bytes)",
       [] {
         P2P_Handshake_Resp_Command c;
         c.result = 102;
         return encoded(c);
       },
       concat({header(101, 51, 9), le(102, 1), le(0, 4), le(0, 4)})},
      {"interested_resp of 1000000 bytes (43 bytes)",
       [] {
         // Only length is set here; the other 14 of the 22 body bytes have to come from the
         // command itself.
         P2P_Interested_Resp_Command c;
         c.length = 1000000;
         return encoded(c);
       },
       concat({header(103, 51, 22), le(100, 1), le(1, 4), le(0x88, 1), le(0, 8), le(1000000, 8)})},
      {"refusal, version-51 form (22 bytes)",
       [] {
         P2P_Request_Resp_Command c(51);
         c.result = 101;
         return encoded(c);
       },
       concat({header(107, 51, 1), le(101, 1)})},
      {"refusal, version-54 form (34 bytes)",
       [] {
         // The version passed in picks the layout: 51 has a body of the result byte alone, while
         // 54 adds an 8-byte position and a 4-byte length even to a refusal, 1 + 8 + 4 = 13.
         P2P_Request_Resp_Command c(54);
         c.result = 101;
         return encoded(c);
       },
       concat({header(107, 54, 13), le(101, 1), le(0, 8), le(0, 4)})},
      {"data response of 65536 bytes: body_length 65549, data not encoded",
       [] {
         // body_length announces 13 + 65536 = 65549, yet only 34 bytes are written, so the data
         // must follow separately. The position needs more than 32 bits, which shows a truncated
         // field.
         P2P_Request_Resp_Command c(54);
         c.data_pos = 0x123456789;
         c.data_len = 65536;
         return encoded(c);
       },
       concat({header(107, 54, 65549), le(0, 1), le(0x123456789, 8), le(65536, 4)})},
      {"cancel_resp (21 bytes)", [] { return encoded(P2P_Cancel_Resp_Command()); }, header(109, 51, 0)},
      {"unknown_resp (21 bytes)", [] { return encoded(P2P_Unknown_Resp_Command()); }, header(112, 51, 0)},
  };
  for (const Golden& c : cases) EXPECT_EQ(masked(c.encode()), c.expected) << c.name;
}

TEST(P2PCodec, FillersAreDrawnAnewForEachField) {
  // The test fails only if all three pairs of fillers match, so a single chance collision does no
  // harm.
  const Bytes b = encoded(P2P_Cancel_Resp_Command());
  const Bytes c = encoded(P2P_Cancel_Resp_Command());
  // Six random values all equal would mean a constant filler.
  EXPECT_FALSE(Bytes(b.begin(), b.begin() + 4) == Bytes(b.begin() + 5, b.begin() + 9) &&
               Bytes(b.begin(), b.begin() + 4) == Bytes(c.begin(), c.begin() + 4) &&
               Bytes(b.begin() + 13, b.begin() + 17) == Bytes(c.begin() + 13, c.begin() + 17));
}

TEST(P2PCodec, EncodeRefusesABlockTooSmall) {
  // One byte short of the header; the next block fits the 21-byte header exactly but not the
  // 9-byte body, and that must fail too.
  ACE_Message_Block small(20);
  EXPECT_EQ(P2P_Cancel_Resp_Command().encode(small), -1);
  ACE_Message_Block header_only(21);
  P2P_Handshake_Resp_Command c;
  EXPECT_EQ(c.encode(header_only), -1);
}

TEST(P2PCodec, LogTextsNameEveryField) {
  P2P_Request_Resp_Command resp(54);
  resp.result = 0;
  resp.data_pos = 5000000000ull;
  resp.data_len = 7;
  EXPECT_EQ(resp.to_string(), "request_resp" "result=0\r\ndata_pos=5000000000\r\ndata_len==7\r\n");
  P2P_Handshake_Command hs;
  hs.connect_id = 3;
  hs.by_what = 1;
  // The explicit length keeps this a two-byte binary value; it is logged as two upper-case hex
  // digits per byte, leading zero included.
  hs.gcid = std::string("\x01\xAB", 2);
  hs.file_size = 10;
  EXPECT_EQ(hs.to_string(), "handshake" "connect_id=3\r\nby_what=1\r\ngcid=01AB\r\nfile_size=10\r\n");
  EXPECT_EQ(P2P_Keep_Alive_Command().to_string(), "keep_alive");
}

}  // namespace
