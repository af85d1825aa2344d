/*
 * Builds the starting inputs of the wire fuzz targets, with one maker function per target.
 * Messages that have an encoder are filled in and encoded, while the others are put together byte
 * by byte with the wire helpers. Where a target expects a selector, version or sequence in front
 * of the body, the maker adds it in the order the target reads it. wire_seeds looks up a maker by
 * target name and runs it.
 */
#include "tests/fuzz/wire/wire_seeds.h"

#include "common/byte_buffer.h"
#include "common/aes_cipher.h"
#include "common/md5.h"
#include "tessera/listeners/admin/admin_cmd_transfer_file.h"
#include "common/c2s/add_pubfile.h"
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
#include "conveyor/p2p/protocol/p2p_command_factory.h"
#include "tessera/listeners/p2p/p2p_command_interested.h"
#include "tests/peers/rc_sender.h"
#include "tests/support/wire_bytes.h"

#include <functional>
#include <map>
#include <memory>

namespace {

using kxtest::be;
using kxtest::Bytes;
using kxtest::concat;
using kxtest::counted;
using kxtest::le;
using kxtest::text;

// The buffer gets the announced size, encode puts the length it wrote into the same variable, and
// the frame is cut to that.
template <class Message>
Bytes encoded(const Message& m) {
  Bytes frame(m.encoded_size());
  std::uint32_t length = static_cast<std::uint32_t>(frame.size());
  m.encode(frame.data(), length);
  frame.resize(length);
  return frame;
}

// Message must be named at the call, since it cannot be deduced from a lambda passed as
// std::function. Fields that the lambda leaves alone keep their defaults.
template <class Message>
Bytes with(const std::function<void(Message&)>& fill) {
  Message m;
  fill(m);
  return encoded(m);
}

std::vector<Bytes> monitor_frames() {
  return {
      with<ScanDir>([](ScanDir& m) { m.m_atOnceEffect = 1; m.m_dir = "/srv/media;/srv/more"; }),
      with<ScanDirResp>([](ScanDirResp& m) { m.m_result = -1; }),
      encoded(GetScanRate()),
      with<GetScanRateResp>([](GetScanRateResp& m) {
        m.m_stat = 1;
        m.m_filenum = 3;
        // Packed as a name list, so that the monitor target gets past unpack_name_list and reaches
        // its comparison with the repacked names.
        m.m_filepath = c2s::pack_name_list({"/srv/media/a.rm", "/srv/media/b.wmv"});
        m.m_total_block = 9;
      }),
      with<DirIsReadable>([](DirIsReadable& m) { m.m_dir = "/srv/media"; }),
      with<DirIsReadableResp>([](DirIsReadableResp& m) { m.m_DirPath = "/srv/media"; m.m_result = 1; }),
      with<AddPubfile>([](AddPubfile& m) { m.m_op_type = 1; m.m_files = {"/srv/media/a.rm", ""}; }),
      encoded(AddPubfileResp()),
      with<GetSeedInfo>([](GetSeedInfo& m) { m.m_is_dir = 1; m.m_str_path = "/srv/media"; }),
      with<GetSeedInfo>([](GetSeedInfo& m) { m.m_is_get_all = 1; }),
      with<GetSeedInfoResp>([](GetSeedInfoResp& m) {
        SeedInfoItem item;
        item.filepath = "/srv/media/a.rm";
        // More than 32 bits can hold, so a size cut short on the way would show.
        item.filesize = 5000000000ull;
        item.bitrate = 450;
        item.status = 1;
        item.quma_url = "http://vod.example:8080/srv/media/a.rm";
        item.pause_adv = "http://ads.example/pause.jpg";
        // The second item stays at its defaults, which puts an empty record behind a full one in
        // the same list.
        m.m_seeds = {item, SeedInfoItem{}};
      }),
      with<ConfigAdvCmd>([](ConfigAdvCmd& m) {
        m.m_items = {PathItem{1, "/srv/media"}, PathItem{0, "/srv/media/a.rm"}};
        m.m_buf_adv = "http://ads.example/buffer.swf";
        m.m_text_adv = "text";
      }),
      with<ConfigAdvCmd>([](ConfigAdvCmd& m) { m.m_is_default = 1; m.m_running_adv = "Now showing"; }),
      encoded(ConfigAdvRespCmd()),
      with<FileOpCmd>([](FileOpCmd& m) { m.m_op_type = 2; m.m_items = {PathItem{0, "/srv/media/a.rm"}}; }),
      encoded(FileOpCmdResp()),
      with<ConfigAuthDomainCmd>([](ConfigAuthDomainCmd& m) {
        m.m_items = {AuthDomainItem{0, "default"}, AuthDomainItem{1, "trusted.example"}};
      }),
      encoded(ConfigAuthDomainRespCmd()),
      with<ConfigIPFilterCmd>([](ConfigIPFilterCmd& m) {
        m.m_default_type = 1;
        m.m_items = {IPFilterItem{0, 0x0000000A, 0xFFFFFF0A}};
      }),
      encoded(ConfigIPFilterRespCmd()),
      encoded(GetServerInfoCmd()),
      with<GetServerInfoRespCmd>([](GetServerInfoRespCmd& m) {
        m.ServerAddr = "vod.example";
        m.CDNPort = 8080;
        m.CDNPortStatus = 1;
        m.AdvPort = 8081;
      }),
  };
}

std::vector<Bytes> admin_frames() {
  AdminCmdTransferFileReq request;
  for (std::size_t i = 0; i < request.m_cid.size(); ++i) request.m_cid[i] = static_cast<std::uint8_t>(i);
  request.m_file_size = 123456789;
  request.m_dest_port = 5150;
  request.m_local_path = "/srv/media/a.rm";
  // Left entirely at its defaults, so the id, size and port are unset here as well as the path.
  AdminCmdTransferFileReq no_path;
  AdminCmdTransferFileRsp answer;
  answer.m_result = 1;
  return {encoded(request), encoded(no_path), encoded(answer), encoded(AdminCmdTransferFileRsp())};
}

// Selector, version, body; the selectors are those of fuzz_p2p_codecs.
Bytes p2p_input(std::uint8_t selector, std::uint8_t version, const Bytes& body) {
  return concat({Bytes{selector, version}, body});
}

// Drops the plain frame header, because fuzz_p2p_codecs hands the bytes behind selector and
// version straight to decode_parameters, which expects a body alone.
template <class Command>
Bytes p2p_body(const Command& command) {
  Bytes frame(static_cast<std::size_t>(command.encoded_length()));
  std::uint32_t length = static_cast<std::uint32_t>(frame.size());
  command.encode(frame.data(), length);
  return Bytes(frame.begin() + p2p::k_plain_header_size, frame.begin() + length);
}

std::vector<Bytes> p2p_codecs() {
  const Bytes id = kxtest::id_bytes(1);
  // Laid out by hand, with the 20 in front of id giving its byte count. The peer id has 16
  // characters and the address 12, both inside the limits that the target checks after decoding.
  const Bytes handshake = concat({le(77, 4), le(1, 1), le(20, 4), id, le(5000000, 8), le(1, 1),
                                  counted("0123456789ABCDEF"), counted("192.168.1.20"), le(8080, 4),
                                  le(0x00020003, 4)});
  P2PCommandInterested interested;
  interested.m_by_what = 1;
  interested.m_min_block_size = 16384;
  interested.m_max_block_count = 64;
  P2PCommandInterestedResp ranges;
  ranges.m_down_ratio = 50;
  // The third range starts below the second and covers its single byte, so the list is neither
  // sorted nor free of overlap. The lengths add up to 5000262145, which needs the 64-bit total.
  ranges.m_ranges = {{0, 262144}, {5000000000ull, 1}, {262144, 5000000000ull}};
  return {
      p2p_input(0, 51, handshake),
      p2p_input(0, 52, concat({handshake, le(1000, 8), le(2000, 8), le(0, 1)})),
      p2p_input(1, 51, p2p_body(interested)),
      p2p_input(2, 51, p2p_body(ranges)),
      p2p_input(2, 51, concat({le(0, 1), le(1, 4), le(0x12, 1), le(7, 2), le(9, 1)})),
      p2p_input(3, 51, concat({le(1, 1), le(262144, 8), le(16384, 8), le(1400, 4)})),
      p2p_input(4, 51, concat({counted("/srv/media/a.rm"), le(100, 8), le(200, 8), le(5000000, 8), le(20, 4), id})),
      p2p_input(5, 51, le(1, 1)),
      p2p_input(6, 54, {}),
      p2p_input(7, 54, {}),
  };
}

// Complete HTTP requests, whose 40 hex digits stand for 20 bytes. The second has no Host line and
// the third no headers at all, so the parser also meets requests with those fields absent.
std::vector<Bytes> advert_query() {
  const std::string cid = "000102030405060708090a0b0c0d0e0f10111213";
  return {
      text("GET /getAD/" + cid + " HTTP/1.1\r\nHost: vod.example:8081\r\nReferer: http://trusted.example/play?id=1\r\n"
           "IsSrc: 1\r\n\r\n"),
      text("GET /getAD/" + cid + " HTTP/1.1\r\nReferer: http://refused.example/\r\n\r\n"),
      text("GET /getAD/FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF HTTP/1.1\r\n\r\n"),
  };
}

// Selector, version and sequence, body: plain for selectors 0 and 1, enciphered for 2 and 3.
Bytes hub_input(std::uint8_t selector, const Bytes& plain) {
  const Bytes head = concat({le(50, 4), le(7, 4)});
  // Bit 1 of the selector decides: 0 and 1 return here with a plain body, 2 and 3 go on to be
  // enciphered.
  if ((selector & 2) == 0) return concat({Bytes{selector}, head, plain});
  std::uint8_t key[MD5::digest_size];
  // The key is the MD5 digest of the eight bytes of version and sequence that are sent in front,
  // so the body can only be deciphered with exactly this head. Its 16 bytes are the 128 bits given
  // to set_encrypt_key.
  MD5::digest(head.data(), head.size(), key);
  AES_Cipher aes;
  // The enciphered form can be longer than the plain one, so encrypted_size gives the room and the
  // body is then cut to the length that encrypt reports.
  Bytes body(static_cast<std::size_t>(AES_Cipher::encrypted_size(static_cast<int>(plain.size()))));
  int length = 0;
  aes.set_encrypt_key(key, 128);
  aes.encrypt(plain.data(), static_cast<int>(plain.size()), body.data(), &length);
  body.resize(static_cast<std::size_t>(length));
  return concat({Bytes{selector}, head, body});
}

// Eight bytes precede the parameters: six zeros and the command id, low byte first, so 2002
// becomes D2 07.
Bytes p2s_body(std::uint16_t command_id, const Bytes& parameters) {
  return concat({le(0, 4), le(0, 2), le(command_id, 2), parameters});
}

std::vector<Bytes> hub_answers() {
  const std::string cid(20, '\x11'), gcid(20, '\x22'), bcids(60, '\x33');
  // Built on its own because its byte count goes in front of it in the answer: 8 + (4 + 8) + 4 + 3
  // = 27.
  const Bytes server = concat({le(8, 8), counted("10.0.0.1"), counted(""), Bytes{1, 2, 3}});
  const Bytes known = p2s_body(2002, concat({le(1, 1), le(5000000, 8), counted(cid), le(0, 8), le(1, 4),
                                             le(server.size(), 4), server, le(0, 1), counted(gcid), le(0, 4), le(0, 4),
                                             le(0, 1), counted(bcids), le(0, 4), le(0, 4), le(0, 4), le(0, 4), le(0, 4)}));
  // Has the same fields as the known answer, with a flag of 0, empty strings and no server entry.
  // The closing 20 zero bytes stand in the place of its last five 4-byte numbers.
  const Bytes unknown = p2s_body(2002, concat({le(0, 1), le(0, 8), counted(""), le(0, 8), le(0, 4), le(0, 1), counted(""),
                                               le(0, 4), le(0, 4), le(0, 1), counted(""), Bytes(20, 0)}));
  const Bytes registered = p2s_body(2014, le(1, 1));
  return {hub_input(0, known), hub_input(0, unknown), hub_input(1, registered), hub_input(2, known),
          hub_input(3, registered)};
}

std::vector<Bytes> report_answers() {
  // The head is four big-endian numbers, 16 bytes in all, and the last of them, 6, is the size of
  // the little-endian body of 2 + 4 bytes behind it. The final seed keeps just those 16 bytes,
  // since check_rc_header is given a header alone.
  const Bytes rc_answer = concat({be(10, 4), be(0x4B78D2E5, 4), be(1700000000, 4), be(6, 4), le(102, 2), le(0, 4)});
  const Bytes notify = kxtest::notify_frame({kxtest::Order{"10.0.0.2", 5150, 1, 2, 5000000},
                                             kxtest::Order{"10.0.0.3", 5151, 3, 4, 7, 24}});
  // The leading 4 matches the four bytes after the three single ones; the variant below has 0
  // there and nothing behind them.
  const Bytes movie_union = concat({be(4, 2), Bytes{2, 4, 0}, be(0, 4)});
  return {
      concat({Bytes{0}, rc_answer}),
      concat({Bytes{1}, notify}),
      concat({Bytes{2}, movie_union}),
      concat({Bytes{2}, be(0, 2), Bytes{2, 4, 0}}),
      concat({Bytes{3}, rc_answer}),
      concat({Bytes{4}, Bytes(rc_answer.begin(), rc_answer.begin() + 16)}),
  };
}

// Whole frames as peers send them to conveyor, from the service's own command classes.
std::vector<Bytes> p2p_factory() {
  // encode moves the block's write pointer, so the bytes between the read and write pointers are
  // exactly the frame.
  auto frame = [](const P2P_Command& command) {
    ACE_Message_Block block(8192);
    command.encode(block);
    return Bytes(block.rd_ptr(), block.wr_ptr());
  };
  P2P_Handshake_Command handshake;
  handshake.connect_id = 77;
  handshake.gcid = std::string(20, '\x11');
  handshake.file_size = 5368709120ull;
  P2P_Handshake_Command empty_gcid;
  empty_gcid.version(54);
  P2P_Interested_Command interested;
  interested.min_block_size = 16384;
  interested.max_block_count = 64;
  P2P_Request_Command request;
  // This is 4294967303; a position cut to 32 bits would come out as 7.
  request.file_pos = 4294967296ull + 7;
  request.file_length = 65536;
  request.max_packet_size = 1400;
  request.version(54);
  return {frame(handshake), frame(empty_gcid), frame(interested), frame(request), frame(P2P_Keep_Alive_Command()),
          frame(P2P_Not_Interested_Command()), frame(P2P_Cancel_Command()), frame(P2P_Cancel_Resp_Command())};
}

}  // namespace

// Each name must also be a key in wire_seeds. The seed writer walks this list, and a name without
// a maker would leave it with an empty folder.
std::vector<std::string> wire_fuzz_targets() {
  return {"monitor_frames", "admin_frames", "p2p_codecs", "advert_query", "hub_answers", "report_answers",
          "p2p_factory"};
}

std::vector<std::vector<std::uint8_t>> wire_seeds(const std::string& target) {
  // The table is built once, but it holds functions rather than seeds, so a maker runs only when
  // its target is asked for and makes its seeds afresh.
  static const std::map<std::string, std::vector<Bytes> (*)()> makers = {
      {"monitor_frames", &monitor_frames}, {"admin_frames", &admin_frames}, {"p2p_codecs", &p2p_codecs},
      {"advert_query", &advert_query},     {"hub_answers", &hub_answers},   {"report_answers", &report_answers},
      {"p2p_factory", &p2p_factory},
  };
  auto it = makers.find(target);
  // An unknown name gives an empty list and no error.
  return it == makers.end() ? std::vector<Bytes>{} : it->second();
}
