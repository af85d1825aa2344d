/*
 * Checks the byte frames that three commands write and the ways they fail. One table gives the
 * looping tests a fresh set of commands, with the name each puts in its frame and whether four
 * more bytes follow the record. The expected frame is put together separately from the byte
 * helpers and compared with what encode wrote and with the lengths it reports. The failure test
 * captures the logger named after the command's class while it calls encode and decode.
 */
#include "tessera/hub/p2s_cid_down_commands.h"
#include "tests/support/captured_log.h"
#include "tests/support/wire_bytes.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using kxtest::Bytes;
using kxtest::concat;
using kxtest::counted;
using kxtest::le;

struct Case {
  std::unique_ptr<P2S_CID_Down_Command> cmd;
  const char* name;
  bool trailer;
};

std::vector<Case> commands() {
  std::vector<Case> all;
  all.push_back({std::make_unique<P2SCommandStatCIDDown>(), "STATCIDDOWN", true});
  all.push_back({std::make_unique<P2SCommandUnstatCIDDown>(), "UNSTATCIDDOWN", false});
  all.push_back({std::make_unique<P2SCommandCIDDownTimes>(), "CIDDOWNTIMES", false});
  return all;
}

}  // namespace

TEST(Cid_Down_Commands, EncodeTheDocumentedFrame) {
  for (Case& c : commands()) {
    c.cmd->header_word1 = 0x01020304;
    c.cmd->header_word2 = 9;
    c.cmd->record.text = "peer-1";
    c.cmd->record.number = 7;
    c.cmd->record.id.fill(0x11);
    c.cmd->record.size = 0x123456789ull;
    if (auto* stat = dynamic_cast<P2SCommandStatCIDDown*>(c.cmd.get())) stat->trailer() = 5;

    // The 16 is three 4-byte words plus the name's 4-byte count. The 40 is the record without its
    // text: two counts, the number, 20 id bytes and an 8-byte size. STATCIDDOWN gives 11 + 16 + 46
    // + 4 = 77, and its third word holds the 65 bytes that follow it.
    const std::size_t total = std::string(c.name).size() + 16 + (6 + 40) + (c.trailer ? 4 : 0);
    Bytes expected = concat({le(0x01020304, 4), le(9, 4), le(total - 12, 4), counted(c.name), counted("peer-1"),
                             le(7, 4), le(20, 4), Bytes(20, 0x11), le(0x123456789ull, 8)});
    if (c.trailer) expected = concat({expected, le(5, 4)});
    EXPECT_EQ(c.cmd->length(), total) << c.name;
    EXPECT_EQ(c.cmd->record_length(), 46u) << c.name;

    Bytes buffer(200, 0xEE);
    // length takes the buffer's capacity in and brings the bytes written out, so it has to be set
    // again before the next encode.
    std::uint32_t length = static_cast<std::uint32_t>(buffer.size());
    ASSERT_TRUE(c.cmd->encode(buffer.data(), length)) << c.name;
    EXPECT_EQ(length, total) << c.name;
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + length), expected) << c.name;

    length = static_cast<std::uint32_t>(total - 1);
    EXPECT_FALSE(c.cmd->encode(buffer.data(), length)) << c.name << ": one byte short";
  }
}

// An empty text still costs its 4-byte count: 12 + 16 + 40 = 68, and the word at offset 8 is 68 -
// 12 = 56.
TEST(Cid_Down_Commands, DownTimesWithEmptyTextIs68Bytes) {
  P2SCommandCIDDownTimes cmd;
  Bytes buffer(68);
  std::uint32_t length = 68;
  ASSERT_TRUE(cmd.encode(buffer.data(), length));
  EXPECT_EQ(length, 68u);
  EXPECT_EQ(Bytes(buffer.begin() + 8, buffer.begin() + 12), le(56, 4));
}

TEST(Cid_Down_Commands, NullBufferAndDecodeFailWithTheirLogLines) {
  for (Case& c : commands()) {
    const std::string logger_name = c.name == std::string("STATCIDDOWN")     ? "P2SCommandStatCIDDown"
                                    : c.name == std::string("UNSTATCIDDOWN") ? "P2SCommandUnstatCIDDown"
                                                                             : "P2SCommandCIDDownTimes";
    kxtest::Captured_Log log(logger_name.c_str());
    std::uint32_t length = 100;
    EXPECT_FALSE(c.cmd->encode(nullptr, length));
    EXPECT_TRUE(log.has(log4cplus::ERROR_LOG_LEVEL, std::string("buffer=NULL when encode cmd ") + c.name));
    std::uint8_t frame[8] = {};
    EXPECT_FALSE(c.cmd->decode_parameters(frame, sizeof frame));
    EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL,
                        std::string("method decode_parameters() not implemented in cmd ") + c.name));
  }
}
