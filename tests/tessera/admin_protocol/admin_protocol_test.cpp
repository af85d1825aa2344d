/*
 * Checks how the transfer-file request and its answer are laid out as bytes, sent over a socket
 * and read back. The helpers build each expected frame by hand, a 16-byte header and then a body,
 * so the encoder and decoder are compared with an independent layout rather than with each other.
 * Encoding is tested in memory and through send_command; decoding feeds hand-made frames into one
 * end of a loopback connection and calls recv_command on the other.
 */
#include "tessera/listeners/admin/admin_cmd_transfer_file.h"
#include "common/socket_helpers.h"
#include "tests/support/loopback_sockets.h"
#include "tests/support/wire_bytes.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace kxtest;

namespace {

// Twenty different bytes, 0xA0 to 0xB3, so that a shifted or reversed copy would not compare
// equal.
Bytes cid() {
  Bytes id;
  for (int i = 0; i < 20; ++i) id.push_back(static_cast<std::uint8_t>(0xA0 + i));
  return id;
}
// Four little-endian u32 fields: version, magic, sequence number and body length. The length is
// passed in, not computed, so that tests can announce one that doesn't match what follows.
Bytes header(std::uint32_t body_length, std::uint32_t magic = 0x4C27D9E5, std::uint32_t version = 10) {
  return concat({le(version, 4), le(magic, 4), le(1234, 4), le(body_length, 4)});
}
// A whole frame as the wire format gives it, body length computed from the body.
Bytes frame_of(const Bytes& body, std::uint32_t magic = 0x4C27D9E5) {
  return concat({header(static_cast<std::uint32_t>(body.size()), magic), body});
}
// The fixed part takes 44 bytes (2 + 4 + 20 + 8 + 4 + 2, and 4 for the path's count), so a 16-byte
// path gives a body of 60. The address is in network order, unlike the integers around it.
Bytes request_body(const std::string& path) {
  return concat({le(409, 2), le(20, 4), cid(), le(1000000, 8), {10, 0, 0, 7}, le(2668, 2), counted(path)});
}

// Two ends of a real TCP connection on 127.0.0.1; both close with the object.
struct Loopback {
  // One thread can connect first and accept afterwards, because the kernel completes the handshake
  // while the connection waits in the listener's queue.
  Loopback() {
    std::uint16_t port = 0;
    const int listener = listen_on_loopback(port, 1);
    client = tcp_connect("127.0.0.1", port, 5);
    server = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    set_socket_timeouts(client, 5);
    set_socket_timeouts(server, 5);
  }
  ~Loopback() {
    if (client >= 0) ::close(client);
    if (server >= 0) ::close(server);
  }
  // A failed ASSERT here leaves only this function; the calling test goes on.
  void send(const Bytes& b) { ASSERT_EQ(send_all(client, b.data(), b.size()), static_cast<long>(b.size())); }
  Bytes receive(std::size_t n) {
    Bytes b(n);
    EXPECT_EQ(recv_all(server, b.data(), n), 1);
    return b;
  }
  int client = -1;
  int server = -1;
};

}  // namespace

TEST(AdminProtocol, RequestLayout) {
  AdminCmdTransferFileReq req;
  Bytes id = cid();
  std::copy(id.begin(), id.end(), req.m_cid.begin());
  req.m_file_size = 1000000;
  // inet_addr gives the address in network order, so its bytes in memory are already 10, 0, 0, 7.
  req.m_dest_ip = inet_addr("10.0.0.7");
  req.m_dest_port = 2668;
  req.m_local_path = "/media/films/a.rm";  // 17 bytes
  req.m_local_path.pop_back();              // 16 bytes
  Bytes wire(req.encoded_size());
  // `length` goes in as the buffer's capacity and comes back as the bytes written: 16 of header
  // and 60 of body make 76.
  std::uint32_t length = static_cast<std::uint32_t>(wire.size());
  ASSERT_TRUE(req.encode(wire.data(), length));
  ASSERT_EQ(length, 76u);
  Bytes expected = concat({le(10, 4), le(0x4C27D9E5, 4), le(req.sequence(), 4), le(60, 4), request_body("/media/films/a.r")});
  EXPECT_EQ(wire, expected);
  EXPECT_EQ(req.to_string(), "[CommandTransfer_FileREQ:]");

  AdminCmdTransferFileRsp rsp;
  rsp.m_result = 2;
  Bytes answer(22);
  length = 22;
  ASSERT_TRUE(rsp.encode(answer.data(), length));
  EXPECT_EQ(length, 22u);
  EXPECT_EQ(answer, concat({le(10, 4), le(0x4C27D9E5, 4), le(rsp.sequence(), 4), le(6, 4), le(410, 2), le(2, 4)}));

  // One byte less than the 22 needed: encode must fail before it writes anything, which the
  // untouched 0xEE fill shows.
  length = 21;
  Bytes short_buffer(21, 0xEE);
  EXPECT_FALSE(rsp.encode(short_buffer.data(), length));
  EXPECT_EQ(short_buffer, Bytes(21, 0xEE));
}

TEST(AdminProtocol, SendCommandPutsTheFrameOnTheWire) {
  Loopback link;
  AdminCmdTransferFileReq req;
  req.m_file_size = 7;
  req.m_dest_ip = inet_addr("192.168.1.20");
  req.m_dest_port = 5000;
  req.m_local_path = "/m/x.wmv";
  ASSERT_TRUE(AdminCommand::send_command(link.client, req));
  // The fixed 60 bytes (16 of header, 44 of body) and the 8 of the path.
  Bytes got = link.receive(60 + 8);
  Bytes expected = concat({le(10, 4), le(0x4C27D9E5, 4), le(req.sequence(), 4), le(52, 4), le(409, 2), le(20, 4),
                           Bytes(20, 0), le(7, 8), {192, 168, 1, 20}, le(5000, 2), counted("/m/x.wmv")});
  EXPECT_EQ(got, expected);
}

TEST(AdminProtocol, ReceivedFrames) {
  struct Case {
    std::string what;
    Bytes wire;
    bool decodes;
  };
  // frame_of announces the length the body really has, so the shortened bodies arrive as complete
  // frames and are refused for their content, not for missing bytes.
  const Case cases[] = {
      {"request", frame_of(request_body("/m/a.rm")), true},
      {"answer with the other magic", frame_of(concat({le(410, 2), le(1, 4)}), 0x3B74D9A5), true},
      {"answer 0", frame_of(concat({le(410, 2), le(0, 4)})), true},
      {"answer 3", frame_of(concat({le(410, 2), le(3, 4)})), false},
      {"answer cut short", frame_of(concat({le(410, 2), le(1, 3)})), false},
      {"wrong version", concat({header(6, 0x4C27D9E5, 11), le(410, 2), le(1, 4)}), false},
      {"wrong magic", frame_of(concat({le(410, 2), le(1, 4)}), 0x4C27D9E6), false},
      {"one-byte body", frame_of({0x9A}), false},
      {"unknown code", frame_of(concat({le(411, 2), le(1, 4)})), false},
      {"id length 19", frame_of(concat({le(409, 2), le(19, 4), cid(), le(1, 8), le(1, 4), le(1, 2)})), false},
      {"request cut inside the port", frame_of(concat({le(409, 2), le(20, 4), cid(), le(1, 8), le(1, 4), le(1, 1)})), false},
  };
  for (const Case& c : cases) {
    // A new connection for each case, so that bytes left unread after a refusal can't be taken for
    // the next frame.
    Loopback link;
    link.send(c.wire);
    std::unique_ptr<AdminCommand> got = AdminCommand::recv_command(link.server);
    EXPECT_EQ(static_cast<bool>(got), c.decodes) << c.what;
  }

  Loopback link;
  link.send(frame_of(request_body("/m/a.rm")));
  auto got = AdminCommand::recv_command(link.server);
  auto* req = dynamic_cast<AdminCmdTransferFileReq*>(got.get());
  ASSERT_NE(req, nullptr);
  EXPECT_EQ(Bytes(req->m_cid.begin(), req->m_cid.end()), cid());
  EXPECT_EQ(req->m_file_size, 1000000u);
  EXPECT_EQ(ip_to_string(req->m_dest_ip), "10.0.0.7");
  EXPECT_EQ(req->m_dest_port, 2668);
  EXPECT_EQ(req->m_local_path, "/m/a.rm");
  EXPECT_EQ(req->sequence(), 1234u);

  // Sent on the same connection: it decodes only if the first call consumed exactly its own frame.
  link.send(frame_of(concat({le(410, 2), le(2, 4)}), 0x3B74D9A5));
  got = AdminCommand::recv_command(link.server);
  auto* rsp = dynamic_cast<AdminCmdTransferFileRsp*>(got.get());
  ASSERT_NE(rsp, nullptr);
  EXPECT_EQ(rsp->m_result, 2u);
  EXPECT_TRUE(rsp->accepted());
}

TEST(AdminProtocol, RequestEndingAfterThePortHasAnEmptyPath) {
  // The second tail is a path count of 1 with no byte after it; it too decodes, with an empty
  // path.
  for (const Bytes& tail : {Bytes{}, Bytes{1, 0, 0, 0}}) {
    Loopback link;
    link.send(frame_of(concat({le(409, 2), le(20, 4), cid(), le(5, 8), {127, 0, 0, 1}, le(80, 2), tail})));
    auto got = AdminCommand::recv_command(link.server);
    auto* req = dynamic_cast<AdminCmdTransferFileReq*>(got.get());
    ASSERT_NE(req, nullptr) << tail.size();
    EXPECT_EQ(req->m_local_path, "");
    EXPECT_EQ(req->m_dest_port, 80);
  }
}

TEST(AdminProtocol, BadBodyLengthIsRefusedBeforeTheBodyIsRead) {
  for (std::uint32_t body_length : {0u, 49152u, 0xFFFFFFFFu}) {
    Loopback link;
    Bytes marker = text("still here");
    link.send(concat({header(body_length), marker}));
    EXPECT_FALSE(AdminCommand::recv_command(link.server)) << body_length;
    // The marker comes out whole only if recv_command took the 16 header bytes and nothing more.
    EXPECT_EQ(link.receive(marker.size()), marker) << body_length;
  }
}

// The cuts fall before any byte, inside the header, right after it and 14 bytes into the body.
// Shutting down the sending side makes the reader meet the end of the stream instead of waiting
// for the rest.
TEST(AdminProtocol, PeerClosingMidFrameGivesNothing) {
  for (std::size_t cut : {std::size_t{0}, std::size_t{9}, std::size_t{16}, std::size_t{30}}) {
    Loopback link;
    Bytes whole = frame_of(request_body("/m/a.rm"));
    link.send(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
    ::shutdown(link.client, SHUT_WR);
    EXPECT_FALSE(AdminCommand::recv_command(link.server)) << cut;
  }
}
