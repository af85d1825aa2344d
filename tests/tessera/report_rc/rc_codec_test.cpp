/*
 * Pins the byte layout of the report and notify commands and their answers, with frames built or
 * read by hand through the `wire` helpers. The frames share a 16-byte header of version, magic,
 * time and body length, but not one byte order: a report has a big-endian header over a
 * little-endian body, a notify command is big-endian throughout, and its answer is little-endian
 * throughout. The decoders are also fed frames with one thing wrong each, which they must refuse.
 */
#include "tessera/hub/notify_send_rc_cmd.h"
#include "tessera/hub/report_quma_rc_cmd.h"
#include "tests/tessera/report_rc/wire_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// The pointer is valid just as long as the string; a temporary passed here lives until the end of
// the full expression, which covers a decoder call but not a stored pointer.
const std::uint8_t* bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

Report_Resource resource(char cid, char gcid, std::uint64_t size) {
  Report_Resource r;
  std::memset(r.cid, cid, sizeof r.cid);
  std::memset(r.gcid, gcid, sizeof r.gcid);
  r.file_size = size;
  return r;
}

// One file of a notify_send_rc_cmd body, all big-endian.
std::string notify_file(const std::string& address, std::uint16_t port, const std::string& cid,
                        const std::string& gcid, std::uint64_t size) {
  std::string f;
  wire::be(f, address.size(), 4);
  f += address;
  wire::be(f, port, 2);
  wire::be(f, cid.size(), 4);
  f += cid;
  wire::be(f, gcid.size(), 4);
  f += gcid;
  wire::be(f, size, 8);
  return f;
}

// `count` is independent of `files`, so a frame can promise more files than it holds while the
// header's body length stays true.
std::string notify_frame(std::uint32_t count, const std::string& files, std::uint16_t type = 101) {
  std::string body;
  wire::be(body, type, 2);
  wire::be(body, count, 4);
  body += files;
  return wire::rc_header_be(static_cast<std::uint32_t>(body.size())) + body;
}

}  // namespace

TEST(RcHeader, AcceptsOnlyBigEndianVersionAndMagic) {
  // The same four words as a good header, with a body length of 6, but in the byte order that must
  // be refused.
  std::string little;
  wire::le(little, 10, 4);
  wire::le(little, 0x4B78D2E5, 4);
  wire::le(little, 0, 4);
  wire::le(little, 6, 4);
  struct Case {
    const char* name;
    std::string frame;
    // Kept apart from the frame so that a complete header can be offered as 15 bytes.
    std::size_t length;
    bool ok;
    std::uint32_t body_length;
  } cases[] = {
      {"big-endian", wire::rc_header_be(0x01020304), 16, true, 0x01020304},
      {"little-endian", little, 16, false, 0},
      {"wrong version", wire::rc_header_be(6, 11), 16, false, 0},
      {"wrong magic", wire::rc_header_be(6, 10, 0x4B78D2E6), 16, false, 0},
      {"fewer than 16 bytes", wire::rc_header_be(6), 15, false, 0},
  };
  for (const auto& c : cases) {
    std::uint32_t body_length = 0;
    EXPECT_EQ(check_rc_header(bytes(c.frame), c.length, body_length), c.ok) << c.name;
    // On refusal the output value is not checked, so callers should not rely on it.
    if (c.ok) {
      EXPECT_EQ(body_length, c.body_length) << c.name;
    }
  }
  std::uint32_t body_length = 0;
  EXPECT_FALSE(check_rc_header(nullptr, 16, body_length));
}

TEST(ReportCommand, EncodesBigEndianHeaderAndLittleEndianBody) {
  report_quma_rc_cmd cmd;
  cmd.resources() = {resource('\x11', '\x22', 0x0102030405060708ULL), resource('\x33', '\x44', 7)};
  std::vector<std::uint8_t> buffer(65536);
  // Goes in as the capacity of the buffer and comes back as the size of the frame.
  std::uint32_t length = static_cast<std::uint32_t>(buffer.size());
  // Taken before encoding, so the time in the header can be equal or later but not earlier.
  const auto before = static_cast<std::uint32_t>(std::time(nullptr));
  ASSERT_TRUE(cmd.encode(buffer.data(), length));
  const std::string f(reinterpret_cast<const char*>(buffer.data()), length);

  // header 16, type 2, address 4 + 9, port 2, count 4, two resources of 60
  ASSERT_EQ(length, 16u + 2 + 13 + 2 + 4 + 120);
  EXPECT_EQ(wire::read_be(f, 0, 4), 10u);
  EXPECT_EQ(wire::read_be(f, 4, 4), 0x4B78D2E5u);
  EXPECT_GE(wire::read_be(f, 8, 4), before);
  EXPECT_EQ(wire::read_be(f, 12, 4), length - 16);
  EXPECT_EQ(wire::read_le(f, 16, 2), 101u);
  EXPECT_EQ(wire::read_le(f, 18, 4), 9u);
  // The test sets neither this address nor the port 5150; the command supplies both itself.
  EXPECT_EQ(f.substr(22, 9), "127.0.0.1");
  EXPECT_EQ(wire::read_le(f, 31, 2), 5150u);
  EXPECT_EQ(wire::read_le(f, 33, 4), 2u);
  // The first resource starts at 16 + 2 + 13 + 2 + 4 = 37. Its leading length of 56 does not count
  // its own 4 bytes: 4 + 20 + 4 + 20 + 8 = 56, so the next one starts 60 bytes on.
  const std::size_t first = 37;
  EXPECT_EQ(wire::read_le(f, first, 4), 56u);
  EXPECT_EQ(wire::read_le(f, first + 4, 4), 20u);
  EXPECT_EQ(f.substr(first + 8, 20), wire::id_of('\x11'));
  EXPECT_EQ(wire::read_le(f, first + 28, 4), 20u);
  EXPECT_EQ(f.substr(first + 32, 20), wire::id_of('\x22'));
  EXPECT_EQ(wire::read_le(f, first + 52, 8), 0x0102030405060708ULL);
  EXPECT_EQ(f.substr(first + 60 + 8, 20), wire::id_of('\x33'));
  EXPECT_EQ(wire::read_le(f, first + 60 + 52, 8), 7u);
}

TEST(ReportCommand, RefusesBuffersThatCannotHoldTheFrame) {
  report_quma_rc_cmd cmd;
  cmd.resources().assign(1000, resource('a', 'b', 1));
  std::vector<std::uint8_t> buffer(65536);
  std::uint32_t length = static_cast<std::uint32_t>(buffer.size());
  ASSERT_TRUE(cmd.encode(buffer.data(), length));
  // 1000 resources of 60 bytes after the 37 bytes before them make 60037, which still fits the
  // 65536 offered.
  EXPECT_EQ(length, 16u + 2 + 13 + 2 + 4 + 60000);

  // One byte less than the frame needs must fail; the call before shows that the exact size is the
  // limit being tested.
  std::uint32_t short_length = length - 1;
  EXPECT_FALSE(cmd.encode(buffer.data(), short_length));
  std::uint32_t any = 65536;
  EXPECT_FALSE(cmd.encode(nullptr, any));
  // `decode` refuses even a frame this class has just encoded: the report is a command that is
  // sent, not received.
  EXPECT_FALSE(cmd.decode(buffer.data(), length));
}

TEST(ReportResponse, AcceptsOnlyWellFormedAnswers) {
  std::string little_header;
  for (std::uint32_t w : {10u, 0x4B78D2E5u, 0u, 6u}) wire::le(little_header, w, 4);
  std::string little = little_header;
  wire::le(little, 102, 2);
  wire::le(little, 0, 4);
  // `answered` and `has_result` differ for a body of just the type: a response object exists, but
  // its result stays 1, so it cannot be taken for the accepting 0. The body length 0xFFFFFFF0 plus
  // the 16-byte header is 0 in 32 bits, so a decoder that adds them in that width would let it
  // through.
  struct Case {
    const char* name;
    std::string frame;
    bool answered;
    bool has_result;
    std::uint32_t result;
  } cases[] = {
      {"accepted", wire::report_answer(0), true, true, 0},
      {"refused", wire::report_answer(3), true, true, 3},
      {"body length 7", wire::report_answer(0, 7), false, false, 0},
      {"body length wrapping round", wire::report_answer(0, 0xFFFFFFF0u), false, false, 0},
      {"type 101", wire::report_answer(0, 6, 101), false, false, 0},
      {"little-endian header", little, false, false, 0},
      {"body too short for a result", wire::report_answer(0, 2), true, false, 1},
  };
  for (const auto& c : cases) {
    auto response = create_rc_response(bytes(c.frame), c.frame.size());
    ASSERT_EQ(response != nullptr, c.answered) << c.name;
    if (!response) continue;
    EXPECT_EQ(response->has_result(), c.has_result) << c.name;
    EXPECT_EQ(response->result(), c.result) << c.name;
  }
  // One byte short of the full 22: the header announces 6 body bytes and 5 are offered.
  EXPECT_EQ(create_rc_response(bytes(wire::report_answer(0)), 21), nullptr);
}

TEST(NotifySendCommand, DecodesBigEndianFileList) {
  const std::string files = notify_file("10.0.0.7", 19010, wire::id_of('C'), wire::id_of('G'), 0x1122334455667788ULL) +
                            notify_file("", 1, wire::id_of('c'), wire::id_of('g'), 5);
  const std::string frame = notify_frame(2, files);
  notify_send_rc_cmd cmd;
  ASSERT_TRUE(cmd.decode(bytes(frame), static_cast<std::uint32_t>(frame.size())));
  EXPECT_EQ(cmd.time(), 1700000000u);
  ASSERT_EQ(cmd.files().size(), 2u);
  const CFileInfo& f = cmd.files()[0];
  EXPECT_EQ(f.address, "10.0.0.7");
  EXPECT_EQ(f.port, 19010);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.cid), 20), wire::id_of('C'));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.gcid), 20), wire::id_of('G'));
  EXPECT_EQ(f.file_size, 0x1122334455667788ULL);
  // An empty address is valid and must not shift the fields after it; the size 5 shows that they
  // were still read from the right place.
  EXPECT_EQ(cmd.files()[1].address, "");
  EXPECT_EQ(cmd.files()[1].file_size, 5u);

  // A longer identifier gives its first 20 bytes.
  const std::string long_id = notify_frame(1, notify_file("h", 2, wire::id_of('x') + "yz", wire::id_of('G'), 1));
  // Decodes into the same object as before, so file 0 holding the new id shows that the old list
  // was replaced, not appended to.
  ASSERT_TRUE(cmd.decode(bytes(long_id), static_cast<std::uint32_t>(long_id.size())));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(cmd.files()[0].cid), 20), wire::id_of('x'));
}

TEST(NotifySendCommand, RefusesMalformedFrames) {
  const std::string one = notify_file("10.0.0.7", 19010, wire::id_of('C'), wire::id_of('G'), 9);
  const std::string two = one + one;
  std::string longer_than_header = notify_frame(2, two) + "x";
  std::string wrong_magic = notify_frame(2, two);
  // Byte 7 is the lowest byte of the big-endian magic, so E5 becomes E4 and the rest of the frame
  // stays valid.
  wrong_magic[7] ^= 1;
  std::string little_type = notify_frame(2, two);
  // Bytes 16 and 17 hold the type, right after the header: 00 65 becomes 65 00, which is no longer
  // 101 in big-endian order.
  std::swap(little_type[16], little_type[17]);
  // The 19-byte CID is followed by the GCID's count: read as an identifier it would run past it.
  const std::string short_cid = notify_frame(1, notify_file("h", 1, std::string(19, 'C'), wire::id_of('G'), 9));
  const std::string short_gcid = notify_frame(1, notify_file("h", 1, wire::id_of('C'), std::string(19, 'G'), 9));
  // Keeps the header, the 6 bytes of type and count, the whole first file and 30 bytes of the
  // second, while the header still announces the full body.
  const std::string cut = notify_frame(2, two).substr(0, 16 + 6 + one.size() + 30);
  struct Case {
    const char* name;
    std::string frame;
  } cases[] = {
      {"count 3, two files", notify_frame(3, two)},
      {"one byte past the header's length", longer_than_header},
      {"wrong magic", wrong_magic},
      {"type 102", notify_frame(2, two, 102)},
      {"little-endian type", little_type},
      {"CID of 19 bytes", short_cid},
      {"GCID of 19 bytes", short_gcid},
      {"file cut short", cut},
      {"huge count, no files", notify_frame(0xFFFFFFFFu, "")},
      {"header only", wire::rc_header_be(0)},
  };
  for (const auto& c : cases) {
    notify_send_rc_cmd cmd;
    EXPECT_FALSE(cmd.decode(bytes(c.frame), static_cast<std::uint32_t>(c.frame.size()))) << c.name;
  }
  notify_send_rc_cmd cmd;
  EXPECT_FALSE(cmd.decode(nullptr, 100));
  std::uint32_t length = 1024;
  std::uint8_t buffer[1024];
  // Room is not the reason for this refusal: the command is one that is received, so `encode`
  // fails even with 1024 bytes.
  EXPECT_FALSE(cmd.encode(buffer, length));
}

TEST(NotifySendResponse, EncodesLittleEndianFrameWithItsTime) {
  for (std::uint32_t result : {0u, 1u}) {
    notify_send_rc_rsp_cmd rsp;
    rsp.set_result(result);
    std::uint8_t buffer[64];
    std::uint32_t length = sizeof buffer;
    const auto before = static_cast<std::uint32_t>(std::time(nullptr));
    ASSERT_TRUE(rsp.encode(buffer, length));
    // 16 bytes of header, 2 of type and 4 of result.
    ASSERT_EQ(length, 22u);
    const std::string f(reinterpret_cast<const char*>(buffer), length);
    EXPECT_EQ(wire::read_le(f, 0, 4), 10u);
    EXPECT_EQ(wire::read_le(f, 4, 4), 0x4B78D2E5u);
    EXPECT_GE(wire::read_le(f, 8, 4), before);
    EXPECT_EQ(wire::read_le(f, 8, 4), rsp.time());
    EXPECT_EQ(wire::read_le(f, 12, 4), 6u);
    EXPECT_EQ(wire::read_le(f, 16, 2), 102u);
    EXPECT_EQ(wire::read_le(f, 18, 4), result);
    std::uint32_t body_length = 0;
    // `check_rc_header` takes big-endian headers, so it must refuse this answer; the two
    // directions cannot share that check.
    EXPECT_FALSE(check_rc_header(buffer, length, body_length));
  }
  notify_send_rc_rsp_cmd rsp;
  std::uint32_t length = 22;
  EXPECT_FALSE(rsp.encode(nullptr, length));
  std::uint8_t small[21];
  // Set again because `length` is both input and output and the call before may have changed it.
  length = sizeof small;
  EXPECT_FALSE(rsp.encode(small, length));
}
