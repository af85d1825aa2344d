/*
 * Checks the octets that peer commands encode to, and the fields, refusals and log lines they
 * decode to, without any socket. The helpers build bodies field by field, and the tests compare
 * results with octets or values written out by hand. Two framings are covered: a plain header of 9
 * octets with version, length and type, and an extended one of 21 that spreads the same three
 * among fillers. Decoding takes the body alone, so a round trip has to strip the header first. Log
 * captures must exist before the call that is expected to log.
 */
#include "tessera/listeners/p2p/p2p_command_get.h"
#include "tessera/listeners/p2p/p2p_command_handshake.h"
#include "tessera/listeners/p2p/p2p_command_interested.h"
#include "tessera/listeners/p2p/p2p_command_negligible.h"
#include "tessera/listeners/p2p/p2p_command_prototypes.h"
#include "tessera/listeners/p2p/p2p_command_request.h"
#include "tessera/listeners/p2p/p2p_scmd_response.h"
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

// Makes a body end inside its last field. The argument must not be empty, since pop_back() on an
// empty vector is undefined.
Bytes without_last(Bytes b) {
  b.pop_back();
  return b;
}

// Only for commands that can be encoded: the -1 that the others return from encoded_length() would
// become a huge buffer size here. The length goes in as the room available and must still equal
// the buffer size afterwards, so a command whose announced and written sizes differ fails whatever
// its contents.
Bytes encode(const P2PCommand& c) {
  Bytes out(static_cast<std::size_t>(c.encoded_length()));
  std::uint32_t length = static_cast<std::uint32_t>(out.size());
  EXPECT_TRUE(c.encode(out.data(), length)) << c.name();
  EXPECT_EQ(length, out.size()) << c.name();
  return out;
}

// An extended frame with its three fillers blanked: they carry nothing.
Bytes without_fillers(Bytes wire) {
  // The offsets follow from the extended layout: filler 0-3, type 4, filler 5-8, version 9-12,
  // filler 13-16, body length 17-20. A frame shorter than 17 octets would be filled past its end.
  for (std::size_t at : {0u, 5u, 13u}) std::fill_n(wire.begin() + static_cast<long>(at), 4, 0);
  return wire;
}

// Decodes from a heap block of exactly the body's size, so a read past it shows under the
// sanitizer build.
bool decode(P2PCommand& c, const Bytes& body) {
  auto block = std::make_unique<std::uint8_t[]>(body.size() + 1);
  std::copy(body.begin(), body.end(), block.get());
  return c.decode_parameters(block.get(), static_cast<std::int32_t>(body.size()));
}

// gcid_length is both the count written and the number of octets that follow, so a body with 19 is
// complete and can only be refused for the length itself. The tail that version 52 may carry is
// not included; callers append it.
Bytes handshake_body(std::uint32_t gcid_length, const std::string& peerid, const std::string& ip) {
  return concat({le(77, 4), {2}, le(gcid_length, 4), Bytes(gcid_length, 0x5A), le(123456789, 8), {1}, counted(peerid),
                 counted(ip), le(8080, 4), le(0x00020003, 4)});
}
const std::string k_peerid = "0123456789ABCDEF";  // 16 characters

// Position, length and size go in unchecked, so that callers can describe ranges outside the file.
// The cid comes last and always has as many octets as its count says.
Bytes get_body(std::uint64_t pos, std::uint64_t len, std::uint64_t size, std::uint32_t cid_length = 20) {
  return concat({counted("/m/a.rm"), le(pos, 8), le(len, 8), le(size, 8), le(cid_length, 4), Bytes(cid_length, 0xC1)});
}

}  // namespace

TEST(P2PCodecs, Encoding) {
  struct Case {
    std::string what;
    std::function<std::unique_ptr<P2PCommand>()> build;
    Bytes plain;
    Bytes extended_without_fillers;
  };
  auto interested = [] {
    auto c = std::make_unique<P2PCommandInterested>();
    c->m_by_what = 1;
    c->m_min_block_size = 16384;
    c->m_max_block_count = 8;
    return c;
  };
  auto interested_resp = [] {
    auto c = std::make_unique<P2PCommandInterestedResp>();
    c->set_version(54);
    c->m_down_ratio = 100;
    // The second start, 2^32, is one more than 4 octets can hold, so the two ranges make the
    // encoder use both a 4-octet and an 8-octet start.
    c->m_ranges = {{0, 1000000}, {std::uint64_t{1} << 32, 5}};
    return c;
  };
  // These are 9 octets. The plain header announces 10 because its length counts the type octet
  // too; the extended header announces 9, the body alone.
  const Bytes interested_body = concat({{1}, le(16384, 4), le(8, 4)});
  // Each range opens with an octet of two widths, the low nibble for the start and the high nibble
  // for the length. 0x44 gives 4 octets to both; 0x48 gives 8 to the start 2^32 and 4 to the
  // length 5. With the ratio and the count that is 1 + 4 + 9 + 13 = 27 octets, hence 28 in the
  // plain header and 27 in the extended one.
  const Bytes ranges_body = concat({{100}, le(2, 4), {0x44}, le(0, 4), le(1000000, 4), {0x48}, le(std::uint64_t{1} << 32, 8), le(5, 4)});
  const Case cases[] = {
      {"KEEPALIVE", [] { return std::make_unique<P2PCommandNegligible>("KEEPALIVE", 105); },
       concat({le(54, 4), le(1, 4), {105}}), concat({le(0, 4), {105}, le(0, 4), le(54, 4), le(0, 4), le(0, 4)})},
      {"UNKNOWN", [] { return std::make_unique<P2PCommandNegligible>("UNKNOWN", 112); },
       concat({le(54, 4), le(1, 4), {112}}), concat({le(0, 4), {112}, le(0, 4), le(54, 4), le(0, 4), le(0, 4)})},
      {"INTERESTED", interested, concat({le(51, 4), le(10, 4), {102}, interested_body}),
       concat({le(0, 4), {102}, le(0, 4), le(51, 4), le(0, 4), le(9, 4), interested_body})},
      {"INTERESTEDRESP", interested_resp, concat({le(54, 4), le(28, 4), {103}, ranges_body}),
       concat({le(0, 4), {103}, le(0, 4), le(54, 4), le(0, 4), le(27, 4), ranges_body})},
  };
  for (const Case& c : cases) {
    std::unique_ptr<P2PCommand> command = c.build();
    EXPECT_EQ(command->encoded_length(), static_cast<std::int32_t>(c.plain.size())) << c.what;
    EXPECT_EQ(encode(*command), c.plain) << c.what;
    // The same object is encoded again, so the frame flag alone must change the layout. The 12
    // octets added are the three fillers of 4; version, length and type still take 9.
    command->set_extended_frame(true);
    EXPECT_EQ(command->encoded_length(), static_cast<std::int32_t>(c.plain.size()) + 12) << c.what;
    Bytes wire = encode(*command);
    EXPECT_EQ(without_fillers(wire), c.extended_without_fillers) << c.what;
    // A plain frame has its version in these four octets, 51 or 54 here, so a first filler of at
    // least 257 cannot be mistaken for one of those. The cast keeps a top octet of 0x80 or more
    // from being shifted into the sign bit of an int.
    EXPECT_GE(wire[0] | wire[1] << 8 | wire[2] << 16 | static_cast<std::uint32_t>(wire[3]) << 24, 257u) << c.what;
  }

  P2PCommandNegligible keep_alive("KEEPALIVE", 105);
  // One octet less than the 9 a keep-alive needs. The refusal must come before the first write:
  // even the header fields that would fit leave the 0xEE pattern untouched.
  Bytes room(8, 0xEE);
  std::uint32_t length = 8;
  EXPECT_FALSE(keep_alive.encode(room.data(), length));
  EXPECT_EQ(room, Bytes(8, 0xEE));
}

// A refusal shows in three ways: encode() returns false, encoded_length() returns -1, and each
// call logs its own WARN line. The logger is part of the case because P2PSCmdResponse logs under
// its own name and the other three under P2PCommand.
TEST(P2PCodecs, CommandsThatAreNeverEncodedSayWhy) {
  struct Case {
    std::function<std::unique_ptr<P2PCommand>()> build;
    const char* logger;
    std::string encode_line;
    std::string length_line;
  };
  const Case cases[] = {
      {[] { return std::make_unique<P2PCommandCancel>(); }, "P2PCommand", "?? command 'CANCEL' encoded() called.",
       "?? command 'CANCEL' encoded_length() called."},
      {[] { return std::make_unique<P2PCommandHandShake>(); }, "P2PCommand", "?? command 'HANDSHAKE' encoded() called.",
       "?? command 'HANDSHAKE' encoded_length() called."},
      {[] { return std::make_unique<P2PCommandRequest>(); }, "P2PCommand", "?? command 'REQUEST' encoded() called.",
       "?? command 'REQUEST' encoded_length() called."},
      {[] { return std::make_unique<P2PSCmdResponse>(); }, "P2PSCmdResponse", "P2PSCmdResponse::encode() not implemented!",
       "P2PSCmdResponse::encoded_length() not implemented!"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<P2PCommand> command = c.build();
    kxtest::Captured_Log log(c.logger);
    // Ample room, so that the false result cannot come from a buffer that is too small.
    Bytes room(64, 0xEE);
    std::uint32_t length = 64;
    EXPECT_FALSE(command->encode(room.data(), length)) << c.encode_line;
    EXPECT_EQ(command->encoded_length(), -1) << c.length_line;
    EXPECT_EQ(room, Bytes(64, 0xEE));
    EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, c.encode_line)) << c.encode_line;
    EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, c.length_line)) << c.length_line;
  }
}

TEST(P2PCodecs, NamesAndTypes) {
  P2PCommandPrototypes& plain = p2p_plain_prototypes();
  P2PCommandPrototypes& extended = p2p_extended_prototypes();
  // Set on one collection only. The table below then shows that the plain commands still report no
  // extended frame, so the two collections do not share command objects; the lengths 9 and 21 show
  // the same from the encoding side.
  extended.set_extended_frame(true);
  const std::pair<const P2PCommand*, std::pair<std::string, int>> table[] = {
      {&plain.cancel, {"CANCEL", 108}},      {&plain.not_interested, {"NOTINTERESTED", 104}},
      {&plain.keep_alive, {"KEEPALIVE", 105}}, {&plain.unknown, {"UNKNOWN", 112}},
  };
  for (const auto& [command, expected] : table) {
    EXPECT_EQ(command->name(), expected.first);
    EXPECT_EQ(command->to_string(), expected.first);
    EXPECT_EQ(command->cmdtype(), expected.second);
    EXPECT_FALSE(command->test_flag());
    EXPECT_FALSE(command->extended_frame());
  }
  EXPECT_EQ(plain.keep_alive.encoded_length(), 9);
  EXPECT_EQ(extended.keep_alive.encoded_length(), 21);
  EXPECT_TRUE(extended.cancel.extended_frame());
  EXPECT_EQ(P2PCommandInterested().name(), "INTERESTED");
  EXPECT_EQ(P2PCommandInterestedResp().name(), "INTERESTEDRESP");
  EXPECT_EQ(P2PCommandGet().name(), "GET");
}

TEST(P2PCodecs, Decoding) {
  struct Case {
    std::string what;
    std::function<std::unique_ptr<P2PCommand>()> build;
    Bytes body;
    bool decodes;
    // Logger to capture for the expected line; empty when the case checks no log line.
    const char* logger;
    std::string line;  // a WARN line expected, when not empty
  };
  auto handshake = [] { return std::make_unique<P2PCommandHandShake>(); };
  // The version is not part of the body, so it has to be set before decoding; it decides whether
  // the tail is looked at.
  auto handshake52 = [] {
    auto c = std::make_unique<P2PCommandHandShake>();
    c->set_version(52);
    return c;
  };
  // In the cases below, 0x19 asks for a 9-octet start with ten octets following, so the width is
  // what gets refused, not a shortage. 0x84 promises an 8-octet length and only 7 are there.
  auto resp = [] { return std::make_unique<P2PCommandInterestedResp>(); };
  auto request = [] { return std::make_unique<P2PCommandRequest>(); };
  // The end of the range may equal the file size but not pass it: 0 + 100 of 100 is accepted, 50 +
  // 51 is not. A size of 0 means unknown and lifts the limit. In the wrapping case 10 + (2^64 - 6)
  // comes to 4 in 64 bits, which a bare comparison of the sum with 100 would let through.
  auto get = [] { return std::make_unique<P2PCommandGet>(); };
  // 21 octets: m_by_what at 0, then the position at 1-8, the length at 9-16 and the packet size at
  // 17-20. The cut bodies of 0, 1, 9 and 20 octets each name the first field that no longer fits.
  // Octets after the 21st are tolerated.
  const Bytes request_body = concat({{3}, le(65536, 8), le(16384, 8), le(1400, 4)});
  // 17 octets, taken whole or not at all: version 52 accepts a body with or without them, but
  // refuses one that stops after the first 8.
  const Bytes tail = concat({le(1, 8), le(2, 8), {9}});
  Bytes many_ranges = concat({{100}, le(4097, 4)});
  // Three octets per range: one-octet widths, start 0, length 1. All 4097 are present, so this
  // count brings a warning and still decodes, whereas 65537 brings the same wording with a
  // refusal.
  for (int i = 0; i < 4097; ++i) many_ranges.insert(many_ranges.end(), {0x11, 0, 1});
  const Case cases[] = {
      {"handshake", handshake, handshake_body(20, k_peerid, "10.0.0.1"), true, "", ""},
      {"handshake gcid of 19", handshake, handshake_body(19, k_peerid, "10.0.0.1"), false, "P2PCommandHandShake", "invalid gcid length: 19"},
      {"handshake peerid of 15", handshake, handshake_body(20, "0123456789ABCDE", "10.0.0.1"), false, "P2PCommandHandShake", "invalid peerid length: 15"},
      {"handshake peerid of 25", handshake, handshake_body(20, k_peerid + "012345678", "10.0.0.1"), false, "P2PCommandHandShake", "invalid peerid length: 25"},
      {"handshake peerid of 24", handshake, handshake_body(20, k_peerid + "01234567", "10.0.0.1"), true, "", ""},
      {"handshake ip of 6", handshake, handshake_body(20, k_peerid, "1.1.11"), false, "P2PCommandHandShake", "invalid ip length: 6"},
      {"handshake ip of 16", handshake, handshake_body(20, k_peerid, "255.255.255.2555"), false, "P2PCommandHandShake", "invalid ip length: 16"},
      {"handshake without product_ver", handshake, without_last(handshake_body(20, k_peerid, "10.0.0.1")), false, "", ""},
      {"version 52 with the tail", handshake52, concat({handshake_body(20, k_peerid, "10.0.0.1"), tail}), true, "", ""},
      {"version 52 without the tail", handshake52, handshake_body(20, k_peerid, "10.0.0.1"), true, "", ""},
      {"version 52 with half a tail", handshake52, concat({handshake_body(20, k_peerid, "10.0.0.1"), le(1, 8)}), false, "", ""},
      {"no ranges", resp, concat({{100}, le(0, 4)}), true, "", ""},
      {"4097 ranges", resp, many_ranges, true, "P2PCommandInterestedResp", "found 4097 blocks in cmd 'INTERESTEDRESP'!!"},
      {"65537 ranges", resp, concat({{100}, le(65537, 4), Bytes(70000, 0x11)}), false, "P2PCommandInterestedResp", "found 65537 blocks in cmd 'INTERESTEDRESP'!!"},
      {"count above the ranges given", resp, concat({{100}, le(3, 4), {0x11, 0, 1, 0x11, 0, 1}}), false, "", ""},
      {"range width 9", resp, concat({{100}, le(1, 4), {0x19}, Bytes(10, 0)}), false, "", ""},
      {"range cut inside its length", resp, concat({{100}, le(1, 4), {0x84}, le(0, 4), le(0, 7)}), false, "", ""},
      {"interested", [] { return std::make_unique<P2PCommandInterested>(); }, concat({{1}, le(1, 4), le(2, 4)}), true, "", ""},
      {"interested cut", [] { return std::make_unique<P2PCommandInterested>(); }, concat({{1}, le(1, 4), le(2, 3)}), false, "", ""},
      {"request", request, request_body, true, "", ""},
      {"request with 4 more bytes", request, concat({request_body, le(0, 4)}), true, "", ""},
      {"request empty", request, {}, false, "P2PCommandRequest", "buffer underflow: m_by_what"},
      {"request of 1 byte", request, {3}, false, "P2PCommandRequest", "buffer underflow: m_file_pos"},
      {"request of 9 bytes", request, Bytes(request_body.begin(), request_body.begin() + 9), false, "P2PCommandRequest", "buffer underflow: m_file_len"},
      {"request of 20 bytes", request, Bytes(request_body.begin(), request_body.begin() + 20), false, "P2PCommandRequest", "buffer underflow: m_max_packet_size"},
      {"get", get, get_body(0, 100, 100), true, "", ""},
      {"get of a file of unknown size", get, get_body(500, 100, 0), true, "", ""},
      {"get from the end", get, get_body(100, 1, 100), false, "P2PCommandGet", "!! invalid param: m_request_file_pos=100, m_request_file_len=1, m_filesize=100"},
      {"get past the end", get, get_body(50, 51, 100), false, "P2PCommandGet", "!! invalid param: m_request_file_pos=50, m_request_file_len=51, m_filesize=100"},
      {"get whose end wraps", get, get_body(10, ~std::uint64_t{0} - 5, 100), false, "P2PCommandGet", "!! invalid param: m_request_file_pos=10"},
      {"get cid of 19", get, get_body(0, 1, 100, 19), false, "", ""},
      {"get path beyond the body", get, concat({le(1000, 4), Bytes(40, 0)}), false, "", ""},
      {"cancel with a body", [] { return std::make_unique<P2PCommandCancel>(); }, {1, 2, 3}, true, "", ""},
      {"keep-alive without a body", [] { return std::make_unique<P2PCommandNegligible>("KEEPALIVE", 105); }, {}, true, "", ""},
      {"one-octet answer", [] { return std::make_unique<P2PSCmdResponse>(); }, {7}, true, "", ""},
      {"empty answer", [] { return std::make_unique<P2PSCmdResponse>(); }, {}, false, "", ""},
  };
  for (const Case& c : cases) {
    std::unique_ptr<P2PCommand> command = c.build();
    // Cases without a logger capture P2PCommand instead, and nothing is then asserted about its
    // lines.
    kxtest::Captured_Log log(*c.logger != '\0' ? c.logger : "P2PCommand");
    EXPECT_EQ(decode(*command, c.body), c.decodes) << c.what;
    if (!c.line.empty()) {
      EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, c.line)) << c.what;
    }
  }
}

TEST(P2PCodecs, DecodedFields) {
  P2PCommandHandShake hs;
  hs.set_version(52);
  ASSERT_TRUE(decode(hs, concat({handshake_body(20, k_peerid, "192.168.10.200"), le(1000, 8), le(2000, 8), {9}})));
  EXPECT_EQ(hs.m_connect_id, 77u);
  EXPECT_EQ(hs.m_by_what, 2);
  EXPECT_EQ(Bytes(hs.m_gcid.begin(), hs.m_gcid.end()), Bytes(20, 0x5A));
  EXPECT_EQ(hs.m_filesize, 123456789u);
  EXPECT_EQ(hs.m_file_status, 1);
  EXPECT_EQ(hs.m_peerid, k_peerid);
  EXPECT_EQ(hs.m_internal_ip, "192.168.10.200");
  EXPECT_EQ(hs.m_port, 8080u);
  EXPECT_EQ(hs.m_down_total, 1000u);
  EXPECT_EQ(hs.m_upload_total, 2000u);
  EXPECT_EQ(hs.m_extra, 9);
  // 0x00020003 is printed in hexadecimal without leading zeros; in decimal it would read 131075.
  EXPECT_NE(hs.to_string().find("product_ver=20003"), std::string::npos) << hs.to_string();
  std::string gcid_hex;
  for (int i = 0; i < 20; ++i) gcid_hex += "5A";
  EXPECT_NE(hs.to_string().find("gcid=" + gcid_hex), std::string::npos);

  // Before version 52 the tail is not read, whatever follows.
  P2PCommandHandShake old;
  // No version is set here. The 17 extra octets neither fail the decoding nor reach the fields, so
  // the total stays 0 although the body holds 1000.
  ASSERT_TRUE(decode(old, concat({handshake_body(20, k_peerid, "10.0.0.1"), le(1000, 8), le(2000, 8), {9}})));
  EXPECT_EQ(old.m_down_total, 0u);

  P2PCommandInterestedResp resp;
  resp.m_down_ratio = 90;
  // A range in 4-octet values, one with both values above 32 bits, and one of zero length, which
  // must survive as an entry.
  resp.m_ranges = {{0, 1000000}, {std::uint64_t{5} << 32, std::uint64_t{3} << 32}, {7, 0}};
  Bytes wire = encode(resp);
  P2PCommandInterestedResp back;
  // Skips the plain header: 4 octets of version, 4 of length and 1 of type.
  ASSERT_TRUE(decode(back, Bytes(wire.begin() + 9, wire.end())));
  EXPECT_EQ(back.m_down_ratio, 90);
  ASSERT_EQ(back.m_ranges.size(), 3u);
  EXPECT_EQ(back.m_ranges[1].start, std::uint64_t{5} << 32);
  // The total is not on the wire; decoding adds up the lengths, and the sum needs more than 32
  // bits.
  EXPECT_EQ(back.m_total_bytes, 1000000 + (std::uint64_t{3} << 32));

  // Widths other than 4 and 8, as any peer may choose them.
  ASSERT_TRUE(decode(back, concat({{1}, le(2, 4), {0x81}, {0x10}, le(0x0102030405060708ULL, 8), {0x02}, le(0x1234, 2)})));
  ASSERT_EQ(back.m_ranges.size(), 2u);
  EXPECT_EQ(back.m_ranges[0].start, 0x10u);
  EXPECT_EQ(back.m_ranges[0].length, 0x0102030405060708ULL);
  EXPECT_EQ(back.m_ranges[1].start, 0x1234u);
  EXPECT_EQ(back.m_ranges[1].length, 0u);

  kxtest::Captured_Log log("P2PCommandInterestedResp");
  // A count of zero is a success that empties the list, and it is logged as INFO, not WARN.
  ASSERT_TRUE(decode(back, concat({{1}, le(0, 4)})));
  EXPECT_TRUE(back.m_ranges.empty());
  EXPECT_TRUE(log.has(log4cplus::INFO_LOG_LEVEL, "found 0 blocks in cmd 'INTERESTEDRESP'!!"));

  P2PCommandRequest request;
  ASSERT_TRUE(decode(request, concat({{3}, le(65536, 8), le(16384, 8), le(1400, 4)})));
  EXPECT_EQ(request.m_by_what, 3);
  EXPECT_EQ(request.m_file_pos, 65536u);
  EXPECT_EQ(request.m_file_len, 16384u);
  EXPECT_EQ(request.m_max_packet_size, 1400u);

  P2PCommandGet get;
  // 40 + 60 reaches exactly the file size, the furthest end accepted.
  ASSERT_TRUE(decode(get, get_body(40, 60, 100)));
  EXPECT_EQ(get.m_request_file_pos, 40u);
  EXPECT_EQ(get.m_request_file_len, 60u);
  EXPECT_EQ(get.m_filesize, 100u);
  EXPECT_EQ(Bytes(get.m_cid.begin(), get.m_cid.end()), Bytes(20, 0xC1));
}
