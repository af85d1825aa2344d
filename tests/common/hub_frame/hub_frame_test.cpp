// The frame, its cipher and the records, checked against the test hub's own frame code.
#include "common/hub_client/cmd_struct.h"
#include "common/hub_client/hub_codec.h"
#include "common/hub_client/protocol_command.h"
#include "common/hub_client/sequence_counter.h"
#include "tessera/hub/insert_bcid_command.h"
#include "tests/peers/hub/hub_wire.h"

#include <gtest/gtest.h>

#include <string>

using test_peers::Bytes;
namespace wire = test_peers::hub_wire;

namespace {

// Keeps the value encode returned beside the frame bytes, header and body joined. The body begins
// at offset 12, which the cipher text comparison below depends on.
struct Encoded {
  int result;
  Bytes frame;
};

// Sizes both blocks by hand so that a test can make either too small. body_length() is the plain
// length and padding adds 1 to 16 bytes, hence the default slack of 16. A slack of -1 leaves the
// body block one byte shorter than the plain body.
Encoded encode(Protocol_Command& cmd, std::size_t header_room = 12, int body_slack = 16) {
  ACE_Message_Block header(header_room);
  ACE_Message_Block body(cmd.body_length() + body_slack);
  Encoded e{cmd.encode(header, body), {}};
  e.frame.assign(header.rd_ptr(), header.wr_ptr());
  e.frame.insert(e.frame.end(), body.rd_ptr(), body.wr_ptr());
  return e;
}

// A record of two strings, to exercise the declared-length rule.
struct Pair_Record : CMD_Struct {
  std::string a, b;
  int encode(Byte_Buffer& out) const override {
    // The declared length leaves out its own four bytes. For "a" and "bc", length() is 4 + 5 + 6 =
    // 15 and the word written is 11.
    out.write_u32(length() - 4);
    out.write_string(a);
    out.write_string(b);
    return out.failed() ? -1 : 0;
  }
  int decode(Byte_Buffer& in) override {
    // The declared length is only judged once both strings have been read, because the reads
    // settle how much the record really took.
    std::uint32_t declared = in.read_u32();
    hub_codec::read_string(in, a);
    hub_codec::read_string(in, b);
    return check_declared(declared, in);
  }
  std::uint32_t length() const override {
    return 4 + hub_codec::string_size(a) + hub_codec::string_size(b);
  }
};

}  // namespace

// The constructor takes the last number used, so a counter built with max_sequence - 1 first gives
// max_sequence itself, 134217727 or 2^27 - 1, and then 0. Zero is thus a valid number after a
// wrap, although a fresh counter starts at 1.
TEST(Hub_Frame, SequenceStartsAtOneAndWrapsAfterSevenFs) {
  Sequence_Counter fresh;
  EXPECT_EQ(fresh.next(), 1u);
  EXPECT_EQ(fresh.next(), 2u);
  Sequence_Counter near_end(Sequence_Counter::max_sequence - 1);
  EXPECT_EQ(near_end.next(), 134217727u);
  EXPECT_EQ(near_end.next(), 0u);
  EXPECT_EQ(near_end.next(), 1u);
}

// The body grows to the next whole block, a whole padding block when it already is one; the
// hub's own cipher reads back exactly the plain body.
TEST(Hub_Frame, EnciphersWithPerFrameKeyAndWholePaddingBlock) {
  // The other fields come to 88 plain bytes, so plain is 88 plus bcid_bytes, and sent is (plain /
  // 16 + 1) * 16. 95 bytes need one byte of padding and give 96, while 96 is already whole and
  // grows to 112.
  struct Case {
    std::size_t bcid_bytes;
    std::uint32_t plain, sent;
  } cases[] = {{0, 88, 96}, {7, 95, 96}, {8, 96, 112}, {9, 97, 112}, {40, 128, 144}};
  for (const auto& c : cases) {
    Insert_Bcid_Command cmd("0123456789AB0000", std::string(20, 'g'), std::string(c.bcid_bytes, 'b'),
                            std::string(20, 'c'), 5);
    ASSERT_EQ(cmd.body_length(), c.plain);
    Encoded e = encode(cmd);
    ASSERT_EQ(e.result, 0);
    wire::Opened opened;
    ASSERT_TRUE(wire::open(e.frame, opened)) << c.bcid_bytes;
    EXPECT_EQ(opened.version, 54u);
    EXPECT_EQ(opened.sequence, cmd.sequence());
    // The length in the header counts the enciphered body, padding included, and not the 12 header
    // bytes.
    EXPECT_EQ(opened.body_length, c.sent);
    EXPECT_EQ(e.frame.size(), 12 + c.sent);
    EXPECT_EQ(opened.plain.size(), c.plain);
  }
}

TEST(Hub_Frame, SameCommandTwiceDiffersInSequenceKeyAndCipherText) {
  Insert_Bcid_Command cmd("0123456789AB0000", std::string(20, 'g'), "b", std::string(20, 'c'), 5);
  Encoded first = encode(cmd);
  // Saved before the second encode, because sequence() reports the number of the latest frame and
  // would be overwritten.
  std::uint32_t first_sequence = cmd.sequence();
  Encoded second = encode(cmd);
  EXPECT_NE(cmd.sequence(), first_sequence);
  ASSERT_EQ(first.frame.size(), second.frame.size());
  // The header is skipped, since its sequence number alone would make the two frames differ.
  EXPECT_NE(Bytes(first.frame.begin() + 12, first.frame.end()),
            Bytes(second.frame.begin() + 12, second.frame.end()));
}

TEST(Hub_Frame, EncodeFailsWithoutRoom) {
  Insert_Bcid_Command cmd("0123456789AB0000", std::string(20, 'g'), "b", std::string(20, 'c'), 5);
  EXPECT_EQ(encode(cmd, 11).result, -1);     // header short
  // The plain body is 89 bytes and would pad to 96, so the 104 bytes offered here would hold it.
  // encode still refuses: it wants a full spare block of 16 whatever padding is really needed.
  EXPECT_EQ(encode(cmd, 12, 15).result, -1); // no room for the padding block
  EXPECT_EQ(encode(cmd, 12, -1).result, -1); // body short
}

TEST(Hub_Frame, BodyLengthOfReadsThirdWordWithoutConsuming) {
  ACE_Message_Block header(12);
  Bytes h;
  wire::put_u32(h, 1);
  wire::put_u32(h, 2);
  wire::put_u32(h, 80);
  header.copy(reinterpret_cast<const char*>(h.data()), 11);
  // With 11 of the 12 bytes present the third word is incomplete, and 0 is the answer. The last
  // byte is then appended to the same block.
  EXPECT_EQ(Protocol_Command::body_length_of(header), 0u);
  header.copy(reinterpret_cast<const char*>(h.data()) + 11, 1);
  EXPECT_EQ(Protocol_Command::body_length_of(header), 80u);
  EXPECT_EQ(header.length(), 12u);
}

TEST(Hub_Frame, StringsAreBoundedAt4096) {
  struct Case {
    std::uint32_t count;
    std::size_t bytes_present;
    bool ok;
  } cases[] = {{0, 0, true}, {4096, 4096, true}, {4097, 4097, false}, {10, 9, false},
               {0xFFFFFFFF, 0, false}};
  for (const auto& c : cases) {
    Bytes b;
    wire::put_u32(b, c.count);
    b.insert(b.end(), c.bytes_present, 'x');
    Byte_Buffer in(static_cast<const void*>(b.data()), static_cast<std::int32_t>(b.size()));
    // Starts with old text so that a failed read that left it in place would show. A refused
    // string must come back empty and also mark the buffer as failed.
    std::string text = "old";
    EXPECT_EQ(hub_codec::read_string(in, text), c.ok) << c.count;
    EXPECT_EQ(text.size(), c.ok ? c.count : 0u);
    EXPECT_EQ(in.failed(), !c.ok);
  }
}

TEST(Hub_Frame, RecordMustMatchItsDeclaredLengthAndFailsItsArray) {
  struct Case {
    int declared_delta;
    bool ok;
  } cases[] = {{0, true}, {1, false}, {-1, false}};
  for (const auto& c : cases) {
    Bytes b;
    wire::put_u32(b, 2);  // count
    for (int i = 0; i < 2; ++i) {
      // Only the second record lies about its length, declaring 12 or 10 instead of 11. The first
      // one decodes well, so this shows that one bad record fails the whole array.
      wire::put_u32(b, static_cast<std::uint32_t>(4 + 1 + 4 + 2 + (i == 1 ? c.declared_delta : 0)));
      wire::put_string(b, "a");
      wire::put_string(b, "bc");
    }
    Byte_Buffer in(static_cast<const void*>(b.data()), static_cast<std::int32_t>(b.size()));
    CMD_Record_Array<Pair_Record> array;
    EXPECT_EQ(array.decode(in) == 0, c.ok) << c.declared_delta;
    if (c.ok) {
      ASSERT_EQ(array.records().size(), 2u);
      EXPECT_EQ(array.records()[1].b, "bc");
      // Four bytes of count and two records of 15 make 34, and encoding must give back those same
      // bytes.
      EXPECT_EQ(array.length(), b.size());
      Bytes again(b.size());
      Byte_Buffer out(again.data(), static_cast<std::int32_t>(again.size()));
      EXPECT_EQ(array.encode(out), 0);
      EXPECT_EQ(again, b);
    }
  }
}

TEST(Hub_Frame, EmptyArrayAndCountBeyondTheBytes) {
  Bytes empty;
  wire::put_u32(empty, 0);
  Byte_Buffer in(static_cast<const void*>(empty.data()), 4);
  CMD_Record_Array<Pair_Record> array;
  // Leftover records from earlier use must go, even when the decoded count is zero.
  array.records().resize(3);
  EXPECT_EQ(array.decode(in), 0);
  EXPECT_TRUE(array.records().empty());

  // A count of four billion with no records behind it fails at once instead of allocating.
  Bytes huge;
  wire::put_u32(huge, 0xFFFFFFFF);
  Byte_Buffer in2(static_cast<const void*>(huge.data()), 4);
  EXPECT_EQ(array.decode(in2), -1);
}
