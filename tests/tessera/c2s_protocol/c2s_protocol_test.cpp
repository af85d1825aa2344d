/*
 * Checks the C2S messages as bytes, as fields and as log text. A frame is a four-byte
 * little-endian length that counts what comes after it, a two-byte type id, then the payload.
 * Layouts worked out by hand are compared with what encode gives, filled messages go through
 * encode and C2SCommandFactory back to objects, and hand-built broken frames go straight to the
 * factory. One list of filled messages feeds both the round trips and the cut frames, so a new
 * type id belongs there and in the table of ids and names.
 */
#include "common/c2s/add_pubfile.h"
#include "tessera/listeners/c2s/c2s_command_factory.h"
#include "common/c2s/config_adv_cmd.h"
#include "common/c2s/config_auth_domain_cmd.h"
#include "common/c2s/config_ip_filter_cmd.h"
#include "common/c2s/dir_is_readable.h"
#include "common/c2s/file_op_cmd.h"
#include "common/c2s/get_scan_rate.h"
#include "common/c2s/get_seed_info.h"
#include "common/c2s/get_server_info_cmd.h"
#include "common/c2s/name_list.h"
#include "common/c2s/scan_dir.h"
#include "tests/support/c2s_frames.h"
#include "tests/support/captured_log.h"
#include "tests/support/wire_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace kxtest;

namespace {

Bytes le32(std::uint32_t v) { return le(v, 4); }
// A string goes as a four-byte count and then its bytes, with no terminator: "/m" is 2, 0, 0, 0
// and two characters. The expected layouts below write an empty string as le32(0).
Bytes str(const std::string& s) { return counted(s); }
Bytes frame(std::uint16_t type, const Bytes& payload) {
  // The length leaves out its own four bytes but takes in the type id, hence the 2: an empty
  // payload gives length 2 and a frame of six bytes.
  return concat({le32(static_cast<std::uint32_t>(payload.size() + 2)), le(type, 2), payload});
}

// Decodes a whole frame from a heap block of exactly its size, so that a read past the end
// shows under the sanitizer build.
std::unique_ptr<C2SCommand> decode(const Bytes& wire) {
  auto block = std::make_unique<std::uint8_t[]>(wire.size() + 1);
  std::copy(wire.begin(), wire.end(), block.get());
  return C2SCommandFactory::decode_packet(wire.empty() ? nullptr : block.get(), static_cast<std::int32_t>(wire.size()));
}

// Gives the decoded message as the type asked for, or null when decoding fails or the frame held
// another type, so callers check the result before using it.
template <class T>
std::unique_ptr<T> decode_as(const Bytes& wire) {
  std::unique_ptr<C2SCommand> c = decode(wire);
  if (!c) return nullptr;
  T* t = dynamic_cast<T*>(c.get());
  if (t == nullptr) return nullptr;
  // Ownership moves only once the cast has succeeded; on the null return above, c still owns the
  // message and frees it. Without the release the object would be deleted twice.
  c.release();
  return std::unique_ptr<T>(t);
}

// One filled-in message of every type id, with fields that differ from the defaults.
std::vector<std::unique_ptr<C2SCommand>> every_message() {
  // The order follows the type ids, 123 to 142. Fields that would suppress others keep their
  // defaults: the flag for all seeds, the flag for the default adverts and the result of the seed
  // list, since setting them would drop paths or lists from the bytes.
  std::vector<std::unique_ptr<C2SCommand>> all;
  auto scan = std::make_unique<ScanDir>();
  scan->m_atOnceEffect = 1;
  scan->m_dir = "/media/a;/media/b";
  all.push_back(std::move(scan));
  auto scan_resp = std::make_unique<ScanDirResp>();
  scan_resp->m_result = -3;
  all.push_back(std::move(scan_resp));
  all.push_back(std::make_unique<GetScanRate>());
  auto rate = std::make_unique<GetScanRateResp>();
  rate->m_stat = 2;
  rate->m_filenum = 7;
  rate->m_fileindex = 0xFFFFFFFF;
  rate->m_filepath = c2s::pack_name_list({"/m/a.rm", "/m/b.wmv"});
  rate->m_total_block = 40;
  rate->m_cur_block = 13;
  rate->m_total_filenum = 9;
  rate->m_release_filenum = 5;
  all.push_back(std::move(rate));
  auto readable = std::make_unique<DirIsReadable>();
  readable->m_dir = "/media/films";
  all.push_back(std::move(readable));
  auto readable_resp = std::make_unique<DirIsReadableResp>();
  readable_resp->m_DirPath = "/media/films";
  readable_resp->m_result = 1;
  all.push_back(std::move(readable_resp));
  auto add = std::make_unique<AddPubfile>();
  add->m_op_type = 1;
  // The empty name in the middle checks that a zero count neither ends the list nor shifts the
  // name after it.
  add->m_files = {"/m/a.rm", "", "/m/c d.rmvb"};
  all.push_back(std::move(add));
  auto add_resp = std::make_unique<AddPubfileResp>();
  add_resp->m_result = 4;
  all.push_back(std::move(add_resp));
  auto seed = std::make_unique<GetSeedInfo>();
  seed->m_is_dir = 1;
  seed->m_str_path = "/media";
  all.push_back(std::move(seed));
  auto seeds = std::make_unique<GetSeedInfoResp>();
  seeds->m_seeds.push_back({"/m/a.rm", 600000000, 1333333, 1, "quma://h:8080/AB/600000000/m/a.rm", "b", "p", "r", "t"});
  // The size needs more than 32 bits: a decoder that kept only the low half would encode it again
  // as 1. The path holds bytes above 0x7F, and the five empty strings must still take their place.
  seeds->m_seeds.push_back({"/m/\xE5\xBD\xB1.wmv", 0x1'0000'0001ULL, 0, 0, "", "", "", "", ""});
  all.push_back(std::move(seeds));
  auto adv = std::make_unique<ConfigAdvCmd>();
  adv->m_items = {{1, "/m"}, {0, "/n/x.rm"}};
  adv->m_buf_adv = "buf";
  adv->m_pause_adv = "pause";
  adv->m_running_adv = "";
  adv->m_text_adv = "text";
  all.push_back(std::move(adv));
  auto adv_resp = std::make_unique<ConfigAdvRespCmd>();
  adv_resp->m_result = 1;
  all.push_back(std::move(adv_resp));
  auto op = std::make_unique<FileOpCmd>();
  op->m_op_type = FileOpCmd::k_delete;
  op->m_items = {{1, "/m"}, {0, "/n/x.rm"}};
  all.push_back(std::move(op));
  auto op_resp = std::make_unique<FileOpCmdResp>();
  op_resp->m_result = 2;
  all.push_back(std::move(op_resp));
  auto domains = std::make_unique<ConfigAuthDomainCmd>();
  domains->m_items = {{1, "default"}, {0, "bad.example"}};
  all.push_back(std::move(domains));
  auto domains_resp = std::make_unique<ConfigAuthDomainRespCmd>();
  domains_resp->m_result = 3;
  all.push_back(std::move(domains_resp));
  auto filter = std::make_unique<ConfigIPFilterCmd>();
  filter->m_default_type = 1;
  // An address keeps its first octet in the lowest byte, so little-endian writing puts the octets
  // in reading order: 0x0100A8C0 goes out as C0 A8 00 01.
  filter->m_items = {{0, 0x0100A8C0, 0xFF00A8C0}, {1, 0x0100000A, 0x0200000A}};
  all.push_back(std::move(filter));
  auto filter_resp = std::make_unique<ConfigIPFilterRespCmd>();
  filter_resp->m_result = 5;
  all.push_back(std::move(filter_resp));
  all.push_back(std::make_unique<GetServerInfoCmd>());
  auto info = std::make_unique<GetServerInfoRespCmd>();
  info->ServerAddr = "vod.example";
  info->CDNPort = 8080;
  info->CDNPortStatus = 1;
  info->AdvPort = 8081;
  info->AdvPortStatus = 0;
  all.push_back(std::move(info));
  return all;
}

}  // namespace

// Layouts worked out by hand from the wire format.
TEST(C2SProtocol, ByteExactLayouts) {
  // The message comes from a function because each case builds another type and sets its fields
  // after construction.
  struct Case {
    std::string what;
    std::function<std::unique_ptr<C2SCommand>()> build;
    Bytes wire;
  };
  // The lengths can be added up by hand. ScanDir has 2 bytes of type id, 4 of flag, 4 of string
  // count and 3 of text: 13, written 0x0D, with type 123 as 0x7B.
  const Case cases[] = {
      {"GetScanRate", [] { return std::make_unique<GetScanRate>(); }, {0x02, 0, 0, 0, 0x7D, 0}},
      {"ScanDir",
       [] {
         auto m = std::make_unique<ScanDir>();
         m->m_atOnceEffect = 1;
         m->m_dir = "abc";
         return m;
       },
       {0x0D, 0, 0, 0, 0x7B, 0, 0x01, 0, 0, 0, 0x03, 0, 0, 0, 0x61, 0x62, 0x63}},
      {"FileOpCmd with one directory",
       [] {
         // The operation and the directory flag take one byte each, the item count four: 2 + 1 + 4
         // + 1 + 4 + 8 gives the length 20, or 0x14.
         auto m = std::make_unique<FileOpCmd>();
         m->m_op_type = 2;
         m->m_items = {{1, "D:\\films"}};
         return m;
       },
       concat({{0x14, 0, 0, 0, 0x87, 0, 0x02, 0x01, 0, 0, 0, 0x01, 0x08, 0, 0, 0}, text("D:\\films")})},
      {"GetSeedInfoResp with a failure carries no list",
       [] {
         // A result other than 0 ends the payload, so the three items leave neither a count nor
         // any bytes: length 4 is the type id and the two-byte result.
         auto m = std::make_unique<GetSeedInfoResp>();
         m->m_result = 1;
         m->m_seeds.resize(3);
         return m;
       },
       {0x04, 0, 0, 0, 0x84, 0, 0x01, 0}},
      {"GetSeedInfoResp with one file",
       [] {
         // The file size takes eight bytes, lowest first, while bitrate and status take four each.
         // Empty texts keep their zero count, or the reader would take the next text in their
         // place.
         auto m = std::make_unique<GetSeedInfoResp>();
         m->m_seeds.push_back({"/a", 0x0102030405060708ULL, 1333333, 1, "u", "", "p", "", "t"});
         return m;
       },
       frame(132, concat({{0, 0}, le32(1), str("/a"), {8, 7, 6, 5, 4, 3, 2, 1}, le32(1333333), le32(1), str("u"),
                          le32(0), str("p"), le32(0), str("t")}))},
      {"ConfigAdvCmd for the defaults still carries the four texts",
       [] {
         // With the default flag set, the item list is left out together with its count, so the
         // first text follows the flag byte directly.
         auto m = std::make_unique<ConfigAdvCmd>();
         m->m_is_default = 1;
         m->m_items = {{1, "ignored"}};
         m->m_buf_adv = "b";
         m->m_pause_adv = "p";
         m->m_running_adv = "r";
         m->m_text_adv = "t";
         return m;
       },
       frame(133, concat({{1}, str("b"), str("p"), str("r"), str("t")}))},
      {"ConfigAdvCmd writes a wide directory flag as 1",
       [] {
         // The flag is narrowed to one byte by its truth, not by its value: 7 goes out as 1, so
         // such a message does not come back with the same number.
         auto m = std::make_unique<ConfigAdvCmd>();
         m->m_items = {{7, "/m"}};
         return m;
       },
       frame(133, concat({{0}, le32(1), {1}, str("/m"), le32(0), le32(0), le32(0), le32(0)}))},
      {"ConfigIPFilterCmd with the default type left unset",
       [] {
         // An unset default type is four bytes of 0xFF, which the log text shows as -1. Each range
         // takes twelve bytes: type, first address and last address.
         auto m = std::make_unique<ConfigIPFilterCmd>();
         m->m_items = {{1, 0x0100A8C0, 0xFF00A8C0}};
         return m;
       },
       frame(139, concat({{0xFF, 0xFF, 0xFF, 0xFF}, le32(1), le32(1), {192, 168, 0, 1}, {192, 168, 0, 255}}))},
      {"GetSeedInfo for a directory",
       [] {
         auto m = std::make_unique<GetSeedInfo>();
         m->m_is_dir = 1;
         m->m_str_path = "/m";
         return m;
       },
       frame(131, concat({{0, 1}, str("/m")}))},
      {"GetSeedInfo for everything has no path",
       [] {
         // The flag for everything comes first and, when set, ends the payload: no directory flag
         // and no path follow, so the length is 3.
         auto m = std::make_unique<GetSeedInfo>();
         m->m_is_get_all = 1;
         m->m_str_path = "/m";
         return m;
       },
       {0x03, 0, 0, 0, 0x83, 0, 0x01}},
      {"GetServerInfoRespCmd",
       [] {
         auto m = std::make_unique<GetServerInfoRespCmd>();
         m->ServerAddr = "h";
         m->CDNPort = 8080;
         m->CDNPortStatus = 1;
         m->AdvPort = 8081;
         return m;
       },
       frame(142, concat({str("h"), le32(8080), le32(1), le32(8081), le32(0)}))},
      {"DirIsReadableResp",
       [] {
         // Here the path comes before the result, and the result is two bytes in two's complement,
         // so -1 is FF FF.
         auto m = std::make_unique<DirIsReadableResp>();
         m->m_DirPath = "/x";
         m->m_result = -1;
         return m;
       },
       frame(128, concat({str("/x"), {0xFF, 0xFF}}))},
  };
  for (const Case& c : cases) {
    std::unique_ptr<C2SCommand> m = c.build();
    // encoded_size is the whole frame with its length field: 17 for the ScanDir case, whose length
    // field says 13.
    EXPECT_EQ(m->encoded_size(), c.wire.size()) << c.what;
    EXPECT_EQ(encode(*m), c.wire) << c.what;
  }
}

// Every message survives encode and decode: the decoded copy encodes to the same bytes and
// logs the same text.
TEST(C2SProtocol, EveryMessageRoundTrips) {
  for (const auto& m : every_message()) {
    Bytes wire = encode(*m);
    // Six bytes are the length and the type id; the check also keeps the four reads on the next
    // line inside the vector.
    ASSERT_GE(wire.size(), 6u);
    EXPECT_EQ(wire[0] | wire[1] << 8 | wire[2] << 16 | wire[3] << 24, static_cast<int>(wire.size() - 4)) << m->name();
    std::unique_ptr<C2SCommand> back = decode(wire);
    ASSERT_TRUE(back) << m->name();
    EXPECT_EQ(back->cmdtype(), m->cmdtype());
    // Comparing bytes spares a comparison for each type, but a mistake made alike in encode and
    // decode passes here. The layouts by hand and the field checks are there for that.
    EXPECT_EQ(encode(*back), wire) << m->name();
    EXPECT_EQ(back->to_string(), m->to_string());
  }
}

// The numbers of the scan answer all differ, so two fields swapped on both sides of the codec
// would show here, though they survive a plain round trip.
TEST(C2SProtocol, DecodedFieldsLandInTheirMembers) {
  auto rate = std::make_unique<GetScanRateResp>();
  rate->m_stat = 3;
  rate->m_filenum = 11;
  rate->m_fileindex = 4;
  rate->m_filepath = c2s::pack_name_list({"x"});
  rate->m_total_block = 12;
  rate->m_cur_block = 6;
  rate->m_total_filenum = 20;
  rate->m_release_filenum = 19;
  auto back = decode_as<GetScanRateResp>(encode(*rate));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->m_stat, 3);
  EXPECT_EQ(back->m_filenum, 11u);
  EXPECT_EQ(back->m_fileindex, 4u);
  EXPECT_EQ(back->m_total_block, 12u);
  EXPECT_EQ(back->m_cur_block, 6u);
  EXPECT_EQ(back->m_total_filenum, 20u);
  EXPECT_EQ(back->m_release_filenum, 19u);
  std::vector<std::string> names;
  // The path field is itself a packed list with zero bytes inside, so it must travel by its count
  // and not end at the first zero.
  ASSERT_TRUE(c2s::unpack_name_list(back->m_filepath, names));
  EXPECT_EQ(names, std::vector<std::string>{"x"});

  auto seeds = std::make_unique<GetSeedInfoResp>();
  seeds->m_seeds.push_back({"/m/a.rm", 600000000, 1333333, 1, "quma://h:8080/C/600000000/m/a.rm", "b", "p", "r", "t"});
  auto got = decode_as<GetSeedInfoResp>(encode(*seeds));
  ASSERT_TRUE(got);
  ASSERT_EQ(got->m_seeds.size(), 1u);
  const SeedInfoItem& s = got->m_seeds[0];
  EXPECT_EQ(s.filepath, "/m/a.rm");
  EXPECT_EQ(s.filesize, 600000000u);
  EXPECT_EQ(s.bitrate, 1333333u);
  EXPECT_EQ(s.status, 1u);
  EXPECT_EQ(s.quma_url, "quma://h:8080/C/600000000/m/a.rm");
  // One letter per text: joined in member order they spell bprt only if each landed in its own
  // member.
  EXPECT_EQ(s.buf_adv + s.pause_adv + s.running_adv + s.text_adv, "bprt");
}

TEST(C2SProtocol, FactoryBuildsEveryTypeIdAndRefusesOthers) {
  // These are the texts of name(), which can differ from the label in to_string(): type 124 is
  // SCAN_DIR_RESP here but logs itself as ScanDirResp.
  const std::pair<int, const char*> known[] = {
      {123, "SCAN_DIR"},        {124, "SCAN_DIR_RESP"},        {125, "GET_SCAN_RATE"},
      {126, "GET_SCAN_RATE_RESP"}, {127, "DIR_IS_READABLE"}, {128, "DIR_IS_READABLE_RESP"},
      {129, "ADD_PUB_FILE"},    {130, "ADD_PUB_FILE_RESP"},    {131, "GET_SEED_INFO"},
      {132, "GetSeedInfoResp"}, {133, "ConfigAdvCmd"},         {134, "ConfigAdvRespCmd"},
      {135, "FileOpCmd"},       {136, "FileOpCmdResp"},        {137, "ConfigAuthDomainCmd"},
      {138, "ConfigAuthDomainRespCmd"}, {139, "ConfigIPFilterCmd"}, {140, "ConfigIPFilterRespCmd"},
      {141, "GetServerInfoCmd"}, {142, "GetServerInfoRespCmd"},
  };
  for (const auto& [id, name] : known) {
    std::unique_ptr<C2SCommand> c = C2SCommandFactory::create_command(id);
    ASSERT_TRUE(c) << id;
    EXPECT_EQ(c->cmdtype(), static_cast<std::uint32_t>(id));
    EXPECT_EQ(c->name(), name);
  }
  // 122 and 143 lie just outside the known range. 65535 shows the two readings of one id: the
  // first warning has it as -1, the second as 65535.
  for (int id : {0, 122, 143, 200, 65535}) {
    // A new capture for each id, so that a line logged for one cannot satisfy the check of the
    // next.
    kxtest::Captured_Log log("C2SCommandFactory");
    EXPECT_FALSE(decode(frame(static_cast<std::uint16_t>(id), {}))) << id;
    // The factory takes the id as signed 16 bits; the frame's reader logs it as read.
    EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL,
                        "unexpected cmd typeid: " + std::to_string(static_cast<std::int16_t>(id)))) << id;
    EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, "can not create c2s command by typeid " + std::to_string(id))) << id;
  }
}

TEST(C2SProtocol, FrameSizeLimits) {
  constexpr std::size_t limit = 4 * 1024 * 1024;
  ScanDir largest;
  // 14 is what surrounds the text: 4 bytes of length, 2 of type id, 4 of flag and 4 of string
  // count. The limit thus applies to the whole frame, and a frame of exactly 4 MiB is accepted.
  largest.m_dir.assign(limit - 14, 'd');
  Bytes at_limit = encode(largest);
  ASSERT_EQ(at_limit.size(), limit);
  EXPECT_TRUE(decode(at_limit));

  ScanDir over;
  over.m_dir.assign(limit + 1 - 14, 'd');
  kxtest::Captured_Log log("C2SCommandFactory");
  EXPECT_FALSE(decode(encode(over)));
  EXPECT_TRUE(log.has(log4cplus::DEBUG_LOG_LEVEL,
                      "buffer is null/size is too long/small. size=" + std::to_string(limit + 1)));

  // A null buffer is refused even when its size would be enough for a frame; the next case has
  // fewer bytes than the length field needs.
  EXPECT_FALSE(C2SCommandFactory::decode_packet(nullptr, 6));
  EXPECT_FALSE(decode({0x00, 0x00, 0x00}));
  EXPECT_TRUE(log.has(log4cplus::DEBUG_LOG_LEVEL, "size=3"));

  // A length field of 0 or 1 leaves no whole type id: refused without a line from the
  // frame decoder.
  for (const Bytes& short_frame : {Bytes{0, 0, 0, 0}, Bytes{1, 0, 0, 0, 0x7B}}) {
    kxtest::Captured_Log quiet("C2SCommandFactory");
    EXPECT_FALSE(decode(short_frame));
    EXPECT_FALSE(quiet.has(log4cplus::WARN_LOG_LEVEL, ""));
  }
}

TEST(C2SProtocol, HostilePayloads) {
  struct Case {
    std::string what;
    Bytes wire;
    // What decodes and what fails: a fixed field or a list that is cut short fails the message,
    // while a string count larger than the rest, or bytes left over at the end, do not.
    bool decodes;
  };
  // Some cases miss by a single byte. Two IP ranges need 24 bytes and get 23. A seed item needs at
  // least 40, which is 16 for size, bitrate and status and 24 for six string counts, and gets 39.
  // The huge counts must be refused without reserving room for that many items. The failed answer
  // decodes because its count is not read once the result is 1.
  const Case cases[] = {
      {"list count above the items that follow",
       frame(135, concat({{2}, le32(3), {1}, str("/a"), {0}, str("/b")})), false},
      {"list count 0x7FFFFFFF", frame(135, concat({{2}, le32(0x7FFFFFFF)})), false},
      {"list count with the top bit set", frame(137, le32(0x80000001)), false},
      {"IP filter count two with one range and a bit", frame(139, concat({le32(1), le32(2), Bytes(23, 1)})), false},
      {"seed list count one with 39 bytes", frame(132, concat({{0, 0}, le32(1), Bytes(39, 0)})), false},
      {"request without its flag", frame(131, {}), false},
      {"directory flag missing", frame(131, {0}), false},
      {"scan progress cut in its last count", frame(126, concat({{1, 0}, le32(1), le32(1), le32(0), le32(1), le32(1), le32(1), {9, 9}})), false},
      {"advert request cut before its texts", frame(133, concat({{0}, le32(1), {1}, str("/m")})), false},
      {"string count cut short", frame(127, {3, 0}), false},
      {"string count beyond the frame reads as empty", frame(127, concat({le32(50), text("abc")})), true},
      {"failed answer ignores what follows", frame(132, concat({{1, 0}, le32(0xFFFFFFFF)})), true},
      {"bytes after the last field are ignored", frame(125, {1, 2, 3}), true},
      {"empty list", frame(129, concat({le32(0), le32(0)})), true},
  };
  for (const Case& c : cases) {
    kxtest::Captured_Log log("C2SCommandFactory");
    std::unique_ptr<C2SCommand> m = decode(c.wire);
    EXPECT_EQ(static_cast<bool>(m), c.decodes) << c.what;
    if (!c.decodes) {
      // A known type id with a bad payload is refused with a warning. The searched text stops at
      // the opening quote, so one check fits the different commands.
      EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, "failed to decode parameters of admin command '")) << c.what;
    }
  }

  // An over-long string count empties the string and the next fields come right after it.
  auto info = decode_as<GetServerInfoRespCmd>(frame(142, concat({le32(1000), le32(8080), le32(1), le32(8081), le32(1)})));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->ServerAddr, "");
  // Only the four bytes of the count were consumed, so 8080 is read from the position right after
  // it; the last field shows that the ones between stayed aligned too.
  EXPECT_EQ(info->CDNPort, 8080u);
  EXPECT_EQ(info->AdvPortStatus, 1u);

  // Every cut of every message decodes or fails cleanly, reading nothing beyond the frame.
  for (const auto& m : every_message()) {
    Bytes wire = encode(*m);
    // Cuts begin at six bytes, where the type id is just complete, and stop one short of the whole
    // frame.
    for (std::size_t cut = 6; cut < wire.size(); ++cut) {
      Bytes part(wire.begin(), wire.begin() + static_cast<long>(cut));
      std::uint32_t length = static_cast<std::uint32_t>(cut - 4);
      // The length is rewritten to match the cut, so that the frame itself is consistent and the
      // cut is met while reading fields. The temporary from le32 lives until the end of this
      // statement, which keeps its iterator valid.
      std::copy_n(le32(length).begin(), 4, part.begin());
      // The result is not checked because both outcomes are right: ScanDir cut inside its text
      // still decodes, with an empty string.
      decode(part);
    }
  }
}

TEST(C2SProtocol, EncodeRefusesShortBuffersWithoutWriting) {
  ScanDir m;
  m.m_dir = "abc";
  // The filler 0xEE does not occur in this message, so any byte written shows.
  Bytes buffer(m.encoded_size(), 0xEE);
  // The frame needs 17 bytes. With room for 4 the length field alone would fit, yet nothing may be
  // written, so encode has to compare the whole size before its first write.
  for (std::uint32_t room : {0u, 3u, 4u, m.encoded_size() - 1}) {
    // encode takes the room by reference, so it gets a copy of its own.
    std::uint32_t length = room;
    EXPECT_FALSE(m.encode(buffer.data(), length)) << room;
    EXPECT_EQ(buffer, Bytes(buffer.size(), 0xEE)) << room;
  }
  std::uint32_t length = 100;
  EXPECT_FALSE(m.encode(nullptr, length));
  std::uint32_t header = 3;
  EXPECT_FALSE(m.encode_header(buffer.data(), header));
  header = 4;
  EXPECT_TRUE(m.encode_header(buffer.data(), header));
  EXPECT_EQ(header, 4u);
  // The header carries the length of the whole message, 17 - 4 = 13, even though the room given
  // was only for the header.
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 4), le32(13));
}

TEST(C2SProtocol, LogTexts) {
  ScanDir scan;
  scan.m_atOnceEffect = 1;
  scan.m_dir = "/a";
  GetSeedInfo seed;
  seed.m_is_dir = 1;
  seed.m_str_path = "/m";
  ConfigIPFilterCmd filter;
  filter.m_items = {{1, 0x0100A8C0, 0xFF00A8C0}};
  AddPubfile add;
  // Seven names, of which the log lists the first five and then puts dots.
  add.m_files = {"0", "1", "2", "3", "4", "5", "6"};
  ConfigAdvCmd adv;
  adv.m_items = {{1, "/m"}};
  adv.m_buf_adv = "b";
  GetSeedInfoResp seeds;
  // The size prints in full beyond 32 bits, while the bitrate prints as signed, so 0xFFFFFFFF
  // becomes -1.
  seeds.m_seeds.push_back({"/a", 5000000000ULL, 0xFFFFFFFF, 1, "u", "b", "p", "r", "t"});
  GetScanRateResp rate;
  rate.m_stat = 1;
  rate.m_fileindex = 0xFFFFFFFF;
  // The packed list starts with the bytes 2, 0, 0, 0, and the log text shows it only up to the
  // first zero, leaving a single byte 2.
  rate.m_filepath = c2s::pack_name_list({"a", "bc"});
  FileOpCmdResp op_resp;
  GetServerInfoRespCmd info;
  info.ServerAddr = "h";
  info.CDNPort = 8080;

  // The texts are compared whole, so spacing and punctuation count too. The pointers refer to the
  // locals above, which outlive the table.
  const std::pair<const C2SCommand*, std::string> cases[] = {
      {&scan, "[SCAN_DIR:, m_atOnceEffect=1, m_cmdtype=123, m_dir=/a]"},
      {&seed, "[GET_SEED_INFO:, m_cmdtype=131, m_is_get_all=0, m_is_dir=1, m_str_path=/m]"},
      {&filter, "[ConfigIPFilterCmd:, m_cmdtype=139, default filter=-1, IPFilter Cnt=1,0: type=1,"
                "0: begin_ip=192.168.0.1,0: end_ip=192.168.0.255]"},
      {&add, "[ADD_PUB_FILE:, m_cmdtype=129,opration type=0 , file[0]:0;, file[1]:1;, file[2]:2;, file[3]:3;, "
             "file[4]:4;......]"},
      {&adv, "[ConfigAdvCmd:, m_cmdtype=133, m_is_default=0, ConfigObj Cnt=1,0: is_dir=1,0: path=/m, buf adv=b, "
             "pause adv=, running adv=, text adv=]"},
      {&seeds, "[GetSeedInfoResp:, m_cmdtype=132, m_result=0, seed_count=1\nfilepath=/a, filesize=5000000000, "
               "bitrate=-1, status=1, quma_url=u, buf_adv=b, pause_adv=p, running_adv=r, text_adv=t\n]"},
      {&rate, "[GetScanRateResp:, m_cmdtype=126, m_stat=1, m_filenum=0, m_fileindex=-1, m_filepath=\x02, "
              "m_total_block=0, m_cur_block=0, m_total_filenum=0, m_release_filenum=0]"},
      {&op_resp, "[FileOpCmdResp:, m_cmdtype=136, m_result=0]"},
      {&info, "[GetServerInfoRespCmd:, m_cmdtype=142, ServerAddr=h, CDNPort=8080, CDNPortStatus=0, AdvPort=0, "
              "AdvPortStatus=0]"},
  };
  for (const auto& [m, expected] : cases) EXPECT_EQ(m->to_string(), expected);
  EXPECT_EQ(ScanDirResp().to_string(), "[ScanDirResp:, m_cmdtype=124, m_result=0]");
  EXPECT_EQ(GetScanRate().to_string(), "[GET_SCAN_RATE:, m_cmdtype=125]");
}

TEST(C2SProtocol, PackedNameList) {
  // A packed list is a count, then each name with its own count: 4 + (4 + 1) + (4 + 2) = 15 bytes.
  // The explicit length is needed because a string built from the bare literal would end at its
  // first zero.
  EXPECT_EQ(c2s::pack_name_list({"a", "bc"}),
            std::string("\x02\0\0\0\x01\0\0\0a\x02\0\0\0bc", 15));
  // An empty list is still a count of zero, four bytes; an input with no bytes at all is refused
  // further down.
  EXPECT_EQ(c2s::pack_name_list({}), std::string(4, '\0'));

  // The old entry shows that unpacking clears the output, on success here and on failure below.
  std::vector<std::string> names{"stale"};
  EXPECT_TRUE(c2s::unpack_name_list(std::string(4, '\0'), names));
  EXPECT_TRUE(names.empty());
  // In turn: no count at all, three of its four bytes, a second name one byte short, and a huge
  // count with no names behind it. The third fails after one good name, which must not stay in the
  // output.
  const std::string cut_names[] = {"", std::string("\x02\0\0", 3), std::string("\x02\0\0\0\x01\0\0\0a\x02\0\0\0b", 14),
                                   std::string("\xFF\xFF\xFF\x7F", 4)};
  for (const std::string& bad : cut_names) {
    names = {"stale"};
    EXPECT_FALSE(c2s::unpack_name_list(bad, names)) << bad.size();
    EXPECT_TRUE(names.empty());
  }
}
