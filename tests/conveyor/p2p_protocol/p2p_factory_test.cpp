// The factory's decoding of what peers send (frames from the test peer's codec) and its pools.
#include "conveyor/p2p/protocol/p2p_command_factory.h"
#include "tests/peers/p2p/p2p_wire.h"
#include "tests/support/wire_bytes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using p2ppeer::Bytes;
using kxtest::concat;
using kxtest::le;

// command is null when the frame was refused. The tests never delete it, and keep the factory
// alive while they use it.
struct Decoded {
  P2P_Command* command;
  std::size_t consumed;
};

// The block dies on return while the tests go on reading the command, so decoded fields must not
// point into it. consumed is how far the read pointer moved from the start of the block, taken
// before that.
Decoded decode(P2P_Command_Factory& factory, const Bytes& bytes) {
  ACE_Message_Block block(bytes.size() + 1);
  std::memcpy(block.wr_ptr(), bytes.data(), bytes.size());
  block.wr_ptr(bytes.size());
  P2P_Command* c = factory.decode(block);
  return {c, static_cast<std::size_t>(block.rd_ptr() - block.base())};
}

// The body takes 4 + 1 + 4 + gcid_length + 8 bytes, so 17 with an empty gcid. The length field
// always agrees with the bytes that follow it.
Bytes handshake_body(std::uint32_t gcid_length) {
  return concat({le(9, 4), le(2, 1), le(gcid_length, 4), Bytes(gcid_length, 0x5A), le(777, 8)});
}

TEST(P2PFactory, DecodesWhatPeersSend) {
  P2P_Command_Factory factory;
  const std::string gcid(20, '\x7F');
  // The cast gives null both for a refused frame and for a command of another class, so the one
  // assertion covers both. The file size is above 32 bits.
  auto* hs = dynamic_cast<P2P_Handshake_Command*>(decode(factory, p2ppeer::handshake_command(gcid, 5368709120ull)).command);
  ASSERT_NE(hs, nullptr);
  EXPECT_EQ(hs->version(), 54u);
  EXPECT_EQ(hs->connect_id, 0x01020304u);
  EXPECT_EQ(hs->gcid, gcid);
  EXPECT_EQ(hs->file_size, 5368709120ull);

  // A position cut to 32 bits would come out as 5 instead of 4294967301.
  auto* req = dynamic_cast<P2P_Request_Command*>(decode(factory, p2ppeer::request_command(4294967296ull + 5, 1000, 51)).command);
  ASSERT_NE(req, nullptr);
  EXPECT_EQ(req->file_pos, 4294967301ull);
  EXPECT_EQ(req->file_length, 1000u);
  EXPECT_EQ(req->max_packet_size, 1400u);
  EXPECT_EQ(req->version(), 51u);

  auto* in = dynamic_cast<P2P_Interested_Command*>(decode(factory, p2ppeer::interested_command()).command);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->min_block_size, 16384u);
  EXPECT_EQ(in->max_block_count, 64u);

  for (std::uint8_t type : {p2ppeer::keep_alive, p2ppeer::not_interested, p2ppeer::cancel}) {
    P2P_Command* c = decode(factory, p2ppeer::bodiless_command(type)).command;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->type(), type);
  }
}

TEST(P2PFactory, DecodeCases) {
  // For a frame that must be refused, type and class_name are placeholders: the loop moves on
  // before comparing them.
  struct Case {
    const char* name;
    Bytes frame;
    bool decodes;
    std::uint8_t type;
    const char* class_name;
  };
  // 1 + 8 + 8 + 4 = 21 bytes, the shortest request body accepted; dropping the last byte gives the
  // 20-byte case.
  const Bytes request21 = concat({le(1, 1), le(100, 8), le(200, 8), le(1400, 4)});
  // The cases sit on both sides of each limit: gcid 4096 and 4097, version 50 and 51, with no
  // upper version bound up to 1000. A request is judged by the body_length in its header, so 20 is
  // refused even when all 21 bytes are present. An unrecognised type is not a failure: it yields
  // an "unknown" command that keeps the type number.
  const Case cases[] = {
      {"gcid of 0 bytes", p2ppeer::frame(100, 51, handshake_body(0)), true, 100, "handshake"},
      {"gcid of 4096 bytes", p2ppeer::frame(100, 51, handshake_body(4096)), true, 100, "handshake"},
      {"gcid of 4097 bytes", p2ppeer::frame(100, 51, handshake_body(4097)), false, 0, nullptr},
      {"gcid longer than the body", p2ppeer::frame(100, 51, concat({le(9, 4), le(2, 1), le(30, 4), Bytes(10, 1)})),
       false, 0, nullptr},
      {"version 50", p2ppeer::bodiless_command(105, 50), false, 0, nullptr},
      {"version 51", p2ppeer::bodiless_command(105, 51), true, 105, "keep_alive"},
      {"version 54", p2ppeer::bodiless_command(105, 54), true, 105, "keep_alive"},
      {"version 1000", p2ppeer::bodiless_command(105, 1000), true, 105, "keep_alive"},
      {"request with 4 further bytes", p2ppeer::frame(106, 51, concat({request21, le(0xDEADBEEF, 4)})), true, 106,
       "request"},
      {"request of body_length 20", p2ppeer::frame(106, 51, Bytes(request21.begin(), request21.end() - 1)), false, 0,
       nullptr},
      {"request whose header says 20, fields follow",
       p2ppeer::frame(106, 51, request21, 20), false, 0, nullptr},
      {"type 101, which only the service sends", p2ppeer::frame(101, 51, Bytes(9, 0)), true, 101, "unknown"},
      {"type 120", p2ppeer::bodiless_command(120), true, 120, "unknown"},
      {"half a header", Bytes(15, 0x66), false, 0, nullptr},
  };
  // One factory serves all the cases, so a refused frame must not disturb the decoding of the
  // next.
  P2P_Command_Factory factory;
  for (const Case& c : cases) {
    P2P_Command* command = decode(factory, c.frame).command;
    ASSERT_EQ(command != nullptr, c.decodes) << c.name;
    if (!command) continue;
    EXPECT_EQ(command->type(), c.type) << c.name;
    EXPECT_EQ(command->name(), c.class_name) << c.name;
  }
}

TEST(P2PFactory, RequestIgnoresBytesBeyondItsFields) {
  P2P_Command_Factory factory;
  const Bytes frame = p2ppeer::frame(106, 51, concat({le(1, 1), le(100, 8), le(200, 8), le(1400, 4), le(7, 4)}));
  const Decoded d = decode(factory, frame);
  auto* req = dynamic_cast<P2P_Request_Command*>(d.command);
  ASSERT_NE(req, nullptr);
  EXPECT_EQ(req->file_length, 200u);
  // The header and the 21 bytes of fields are consumed, 42 in all; the 4 extra body bytes stay
  // unread in the block, although body_length counts them.
  EXPECT_EQ(d.consumed, 21u + 21u);
}

TEST(P2PFactory, HeaderPeeksLeaveTheBlockAlone) {
  const Bytes frame = p2ppeer::frame(106, 51, Bytes(25, 0));
  ACE_Message_Block block(64);
  // Only the header is copied, without the 25 body bytes it announces: the peeks must work before
  // the body has arrived.
  std::memcpy(block.wr_ptr(), frame.data(), 21);
  block.wr_ptr(21);
  EXPECT_EQ(P2P_Command::body_length_of(block), 25u);
  EXPECT_EQ(P2P_Command::type_of(block), 106);
  EXPECT_EQ(block.length(), 21u);
  // With 20 bytes the header is incomplete and the peek gives 0, the same value as for an empty
  // body, so a caller has to check the block's length to tell them apart.
  block.wr_ptr(block.base() + 20);
  EXPECT_EQ(P2P_Command::body_length_of(block), 0u);
}

TEST(P2PFactory, ResponsesComeFromPoolsThatReuseThem) {
  P2P_Command_Factory factory;
  P2P_Command* first = factory.new_command(103);
  P2P_Command* second = factory.new_command(103);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, second);
  factory.release_command(first);
  // The released object itself comes back. created() counts objects made rather than handed out:
  // three calls, but 2 created.
  EXPECT_EQ(factory.new_command(103), first);
  EXPECT_EQ(factory.created(P2P_Command_Factory::interested_resp), 2u);

  // The request_resp forms have pools of their own, chosen by version and given back by it.
  P2P_Command* short_form = factory.new_command(107, 51);
  P2P_Command* ex_form = factory.new_command(107, 54);
  EXPECT_EQ(short_form->version(), 51u);
  EXPECT_EQ(ex_form->version(), 54u);
  // Versions above 54 get the 54 form. ex_form is still in use at this point, so this call makes
  // the second object of that pool.
  EXPECT_EQ(factory.new_command(107, 1000)->version(), 54u);
  factory.release_command(ex_form);
  // Asking for version 60 takes back the object released as version 54, so the count of that pool
  // stays at 2.
  EXPECT_EQ(factory.new_command(107, 60), ex_form);
  EXPECT_EQ(factory.created(P2P_Command_Factory::request_resp), 1u);
  EXPECT_EQ(factory.created(P2P_Command_Factory::request_ex_resp), 2u);

  for (std::uint8_t type : {101, 109, 112}) EXPECT_EQ(factory.new_command(type)->type(), type);
  // Types that peers send, such as 100 and 106, have no response to hand out and give null, as do
  // 110 and 0.
  for (std::uint8_t type : {100, 106, 110, 0}) EXPECT_EQ(factory.new_command(type), nullptr);
}

}  // namespace
