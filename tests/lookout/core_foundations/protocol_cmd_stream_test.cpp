/*
 * Checks the bounds rules of the binary parameter streams, where the writer puts bytes, 32-bit
 * numbers and counted strings into a fixed buffer and the reader takes them out in the same order.
 * Each step compares its need with the room left and throws when that is too small. A string is a
 * 4-byte count followed by its bytes, written as two steps, so a failed write can leave the count
 * behind, while a failed read leaves the target string unchanged.
 */
#include "lookout/core/protocol_cmd_stream.h"
#include "lookout/core/request.h"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(ProtocolCmdStream, RoundTripOfEveryForm) {
  // The size must be exact for remaining() to end at 0: 1 + 4 + (4 + 7) + (4 + 0) = 20 bytes.
  Request request(4, 1 + 4 + protocol_cmd_ostream::string_size("/m/a.rm") + protocol_cmd_ostream::string_size(""));
  protocol_cmd_ostream out = request.param.writer();
  out.write_u8(2).write_u32(0xA1B2C3D4u).write_string("/m/a.rm").write_string("");
  EXPECT_EQ(out.remaining(), 0u);

  protocol_cmd_istream in = request.param.reader();
  EXPECT_EQ(in.read_u8(), 2);
  EXPECT_EQ(in.read_u32(), 0xA1B2C3D4u);
  EXPECT_EQ(in.read_string(), "/m/a.rm");
  EXPECT_EQ(in.read_string(), "");  // a count of 0 takes only its 4 bytes
  EXPECT_EQ(in.remaining(), 0u);
}

TEST(ProtocolCmdStream, U32IntoThreeBytesThrowsAndWritesNothing) {
  // The filler differs from any byte of the number 1, so even a partial write would show.
  std::array<std::uint8_t, 3> buffer{0xEE, 0xEE, 0xEE};
  protocol_cmd_ostream out(buffer.data(), 3);
  try {
    out.write_u32(1);
    FAIL();
  } catch (const protocol_cmd_exception_insufficient_write& e) {
    EXPECT_STREQ(e.what(), "buffer is insufficient to write!");
  }
  EXPECT_EQ(buffer, (std::array<std::uint8_t, 3>{0xEE, 0xEE, 0xEE}));
}

TEST(ProtocolCmdStream, U8FromEmptyStreamThrows) {
  // A null buffer of size 0 works because the length check comes before any access to the data.
  protocol_cmd_istream in(nullptr, 0);
  try {
    in.read_u8();
    FAIL();
  } catch (const protocol_cmd_exception_insufficient_read& e) {
    EXPECT_STREQ(e.what(), "buffer is insufficient to read!");
  }
}

TEST(ProtocolCmdStream, OverlongStringCountThrowsWithItsText) {
  struct Case {
    std::uint32_t count;
    const char* text;
  } cases[] = {
      {10, "string length [10] is greater than buffer size[6]! it's illegal!"},
      // cursor + count would wrap: the count is compared with what remains.
      {0xFFFFFFFFu, "string length [4294967295] is greater than buffer size[6]! it's illegal!"},
  };
  for (const Case& c : cases) {
    std::array<std::uint8_t, 10> buffer{};
    // The count takes 4 of the 10 bytes, which is why the message speaks of 6. With 32-bit
    // arithmetic 4 + 0xFFFFFFFF would wrap to 3 and seem to fit.
    protocol_cmd_ostream(buffer.data(), 4).write_u32(c.count);
    protocol_cmd_istream in(buffer.data(), buffer.size());
    std::string target = "kept";
    try {
      in.read_string(target);
      FAIL();
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
    EXPECT_EQ(target, "kept");
  }
}

TEST(ProtocolCmdStream, StringThatDoesNotFitIsNotWritten) {
  std::array<std::uint8_t, 6> buffer{};
  protocol_cmd_ostream out(buffer.data(), buffer.size());
  // After the 4-byte count only 2 bytes are left for the 3 of "abc".
  EXPECT_THROW(out.write_string("abc"), protocol_cmd_exception_insufficient_write);
  EXPECT_EQ(out.written(), 4u);  // the count went in; the bytes did not
  EXPECT_EQ(buffer[4], 0);
}

}  // namespace
