/*
 * Pins the byte layout of console requests and the decoding of the answers. Requests are encoded
 * and compared with frames built by hand, while answers pass through decode() into the console's
 * factory and are then cast to their concrete class. A frame is a u32 length, a u16 type and the
 * payload, little-endian, and the length does not count its own four bytes.
 */
#include "common/c2s/config_ip_filter_cmd.h"
#include "common/c2s/get_scan_rate.h"
#include "lookout/c2scomand/c2s_command_factory.h"
#include "lookout/c2scomand/console_commands.h"

#include "tests/support/c2s_frames.h"
#include "tests/support/captured_log.h"
#include "tests/support/wire_bytes.h"

#include <gtest/gtest.h>

using namespace kxtest;

namespace {

// The frame behind its length field, through the console's factory, from a heap block of
// exactly its size (a read past the end shows under the sanitizer build).
std::unique_ptr<C2SCommand> decode(std::uint16_t type, const Bytes& payload) {
  // The type belongs to the body, so decode(132, le(1, 2)) passes a header of 4 and four body
  // bytes.
  Bytes body = concat({le(type, 2), payload});
  auto block = std::make_unique<std::uint8_t[]>(body.size());
  std::copy(body.begin(), body.end(), block.get());
  const Bytes header = le(body.size(), 4);
  return console::C2SCommandFactory::decode_command(header.data(), 4, block.get(), static_cast<std::int32_t>(body.size()));
}

TEST(ConsoleCodec, RequestBytes) {
  EXPECT_EQ(encode(GetScanRate()), (Bytes{0x02, 0x00, 0x00, 0x00, 0x7D, 0x00}));

  CmdFileOp op;
  op.m_op_type = 2;
  op.m_items.push_back({1, "/m/films"});
  // The length 20 is type 2, operation 1, count 4, directory flag 1, and the path's 4-byte length
  // plus 8 characters.
  EXPECT_EQ(encode(op), concat({le(20, 4), le(135, 2), Bytes{2}, le(1, 4), Bytes{1}, counted("/m/films")}));

  ConfigIPFilterCmd filter;  // default type never set
  EXPECT_EQ(encode(filter), concat({le(10, 4), le(139, 2), Bytes{0xFF, 0xFF, 0xFF, 0xFF}, le(0, 4)}));

  CmdGetSeedInfo all;
  all.m_is_get_all = 1;
  EXPECT_EQ(encode(all), concat({le(3, 4), le(131, 2), Bytes{1}}));
}

TEST(ConsoleCodec, NamesAndTagsOfTheConsoleClasses) {
  struct Case {
    std::unique_ptr<C2SCommand> message;
    const char* name;
    const char* tag;
  };
  // Names and tags are separate strings that need not match: CmdGetSeedResp is named
  // GetSeedInfoResp but prints its class name.
  Case cases[] = {
      {std::make_unique<CmdGetSeedInfo>(), "CmdGetSeedInfo", "[GET_SEED_INFO:"},
      {std::make_unique<CmdGetSeedResp>(), "GetSeedInfoResp", "[CmdGetSeedResp:"},
      {std::make_unique<CmdFileOp>(), "CmdFileOp", "[CmdFileOp:"},
      {std::make_unique<CmdFileOpResp>(), "CmdFileOpResp", "[CmdFileOpResp:"},
      {std::make_unique<GetScanRateResp>(), "GET_SCAN_RATE_RESP", "[GetScanRateResp:"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.message->name(), c.name);
    // rfind from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(c.message->to_string().rfind(c.tag, 0), 0u) << c.message->to_string();
  }
}

TEST(ConsoleCodec, SeedAnswers) {
  // A non-zero result may end the frame: no seed count follows, and decoding still succeeds with
  // an empty list.
  auto failed = decode(132, le(1, 2));
  ASSERT_TRUE(failed);
  auto* resp = dynamic_cast<CmdGetSeedResp*>(failed.get());
  ASSERT_NE(resp, nullptr);
  EXPECT_EQ(resp->m_result, 1);
  EXPECT_TRUE(resp->m_seeds.empty());

  kxtest::Captured_Log log("CmdGetSeedResp");
  // The per-seed line is logged at DEBUG, so the level must admit it before the decode below.
  log4cplus::Logger::getInstance("CmdGetSeedResp").setLogLevel(log4cplus::DEBUG_LOG_LEVEL);
  const Bytes seed = concat({counted("/m/a.rm"), le(1234, 8), le(300, 4), le(1, 4), counted("http://h/a"),
                             counted(""), counted(""), counted(""), counted("")});
  auto one = decode(132, concat({le(0, 2), le(1, 4), seed}));
  ASSERT_TRUE(one);
  EXPECT_EQ(dynamic_cast<CmdGetSeedResp&>(*one).m_seeds.at(0).filesize, 1234u);
  EXPECT_TRUE(log.has(log4cplus::DEBUG_LOG_LEVEL, "pathfile=/m/a.rm, size=1234, bitrate=300, status=1"));

  // A count no remaining bytes can hold fails before anything is reserved.
  EXPECT_FALSE(decode(132, concat({le(0, 2), le(0x7FFFFFFF, 4), seed})));
}

TEST(ConsoleCodec, TypeWithoutConsoleClass) {
  kxtest::Captured_Log log("C2SCommandFactory");
  EXPECT_FALSE(decode(128, concat({counted("/d"), le(0, 2)})));
  EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, "unexpected cmd typeid: 128"));
  EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, "can not create c2s command by typeid 128"));

  // The four zero bytes are a length-prefixed file list whose own count is 0. The last field reads
  // back as 6 only if the fields before it were consumed at their right widths.
  auto progress = decode(126, concat({le(2, 2), le(5, 4), le(1, 4), counted(std::string(4, '\0')), le(9, 4),
                                      le(3, 4), le(7, 4), le(6, 4)}));
  ASSERT_TRUE(progress);
  EXPECT_EQ(dynamic_cast<GetScanRateResp&>(*progress).m_release_filenum, 6u);
}

}  // namespace
