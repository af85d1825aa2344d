// One peer's commands: the handshake, interest, unknown and malformed commands, the time-out,
// and the order of the answers however the bytes arrive.
#include "tests/conveyor/p2p_session/session_fixture.h"

namespace {

using namespace p2ppeer;
using ms = std::chrono::milliseconds;

// A peer that sends nothing and one that stops 10 bytes into a 21-byte command must both run into
// the 200 ms time-out; a partial command does not keep a session open.
TEST_F(Session_Test, SilencesAreClosedAfterTheTimeout) {
  config_.timeout = ACE_Time_Value(0, 200000);
  start();
  auto silent = connect();
  auto half = connect();
  const Bytes alive = bodiless_command(keep_alive);
  half->send(Bytes(alive.begin(), alive.begin() + 10));
  EXPECT_TRUE(silent->wait_closed());
  EXPECT_TRUE(half->wait_closed());
  // Both sessions must end with the same record, so it does not matter which connection was
  // accepted first.
  for (std::size_t n : {0, 1}) {
    const Session_Stat_Record r = closed_record(n);
    EXPECT_EQ(r.close_reason, 3u);
    EXPECT_EQ(r.error_code, 20004u);
  }
}

TEST_F(Session_Test, KeepAliveKeepsTheSessionWithoutAnswers) {
  // Twelve rounds of 200 ms last about 2.4 s, well over the 1 s time-out, so the session survives
  // only if keep_alive commands restart the wait.
  config_.timeout = ACE_Time_Value(1);
  start();
  auto peer = connect();
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(peer->send(bodiless_command(keep_alive)));
    ASSERT_TRUE(peer->quiet_for(ms(200))) << "an answer or a close after keep_alive " << i;
  }
  // The count shows that the commands were taken and not just ignored.
  EXPECT_EQ(on_session<std::uint32_t>(0, [](P2P_Session_Handler& s) { return s.lifetime_record().recv_cmds; }), 12u);
}

// Two breaches of the order end alike: interest before a handshake, and a second handshake after
// one that succeeded.
TEST_F(Session_Test, CommandsOutOfOrderClose) {
  start();
  auto interested_first = connect();
  interested_first->send(interested_command());
  EXPECT_FALSE(interested_first->read_response());  // closed without an answer
  Session_Stat_Record r = closed_record(0);
  EXPECT_EQ(r.close_reason, 10u);
  EXPECT_EQ(r.error_code, 20002u);

  // This connection has already bound file A, so the handshake for file B is the one that breaks
  // the order. It is the second connection, hence record 1 below.
  auto twice = connect(true);
  twice->send(handshake_command(gcid_b, 1000));
  EXPECT_TRUE(twice->wait_closed());
  r = closed_record(1);
  EXPECT_EQ(r.close_reason, 10u);
  EXPECT_EQ(r.error_code, 20002u);
}

TEST_F(Session_Test, UnknownFileIsRefusedAndRecordedThenAKnownOneBinds) {
  start();
  auto peer = connect();
  peer->send(handshake_command(std::string(20, '\x01'), 300000));
  auto refused = peer->read_response();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->header.type, handshake_resp);
  EXPECT_EQ(refused->result, 102);
  // Packs both values into one number so that a single visit to the loop thread reads them
  // together: reason 12 with error 20003 gives 1220003.
  auto reason = [&] {
    return on_session<std::uint32_t>(0, [](P2P_Session_Handler& s) {
      return s.lifetime_record().close_reason * 100000 + s.lifetime_record().error_code;
    });
  };
  EXPECT_EQ(reason(), 12u * 100000 + 20003u);

  // The right gcid with another size is no match either.
  peer->send(short_handshake_command(gcid_a, 300001));
  EXPECT_EQ(peer->read_response()->result, 102);

  peer->send(handshake_command(gcid_a, 300000, 51));
  auto bound = peer->read_response();
  ASSERT_TRUE(bound);
  EXPECT_EQ(bound->result, 0);
  EXPECT_EQ(bound->header.version, 51u);
  EXPECT_EQ(bound->header.body_length, 9u);
  // A handshake that binds clears the refusal recorded before it, so an earlier wrong guess does
  // not show up as the reason of a later normal close.
  EXPECT_EQ(reason(), 0u);

  peer->send(interested_command());
  auto interest = peer->read_response();
  ASSERT_TRUE(interest);
  EXPECT_EQ(interest->header.type, interested_resp);
  EXPECT_EQ(interest->download_ratio, 100);
  EXPECT_EQ(interest->range_start, 0u);
  EXPECT_EQ(interest->range_length, 300000u);

  // The peer ends the connection itself, which leaves reason 0. The four commands are the two
  // refused handshakes, the one that bound and the interest.
  peer->close();
  const Session_Stat_Record r = closed_record(0);
  EXPECT_EQ(r.close_reason, 0u);
  EXPECT_EQ(r.recv_cmds, 4u);
}

TEST_F(Session_Test, ResponseTypesAndUnknownTypesGetUnknownResp) {
  start();
  auto peer = connect();
  // Both types go over one connection, so the second answer also proves that the first unknown
  // type did not close the session.
  for (std::uint8_t type : {101, 120}) {
    peer->send(frame(type, 51, Bytes(9, 0)));
    auto r = peer->read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->header.type, unknown_resp);
    EXPECT_EQ(r->header.body_length, 0u);
  }
}

TEST_F(Session_Test, AnswersComeInOrderHoweverTheBytesArrive) {
  start();
  // Handshake, interest and request are joined into one run of bytes, so the later commands may
  // arrive before the earlier ones are answered.
  const Bytes three = [] {
    Bytes all = handshake_command(gcid_b, 1000);
    for (const Bytes& b : {interested_command(51), request_command(10, 20, 51)}) all.insert(all.end(), b.begin(), b.end());
    return all;
  }();
  // Sent whole, several commands can arrive in one read; sent byte by byte, headers and bodies
  // arrive in pieces. The answers must be the same, and each mode gets a fresh connection because
  // a second handshake would close the old one.
  for (auto mode : {Peer::Send_Mode::whole, Peer::Send_Mode::byte_at_a_time}) {
    auto peer = connect();
    ASSERT_TRUE(peer->send(three, mode));
    auto hs = peer->read_response();
    auto in = peer->read_response();
    auto data = peer->read_response();
    ASSERT_TRUE(hs && in && data);
    EXPECT_EQ(hs->header.type, handshake_resp);
    EXPECT_EQ(in->header.type, interested_resp);
    EXPECT_EQ(in->range_length, 1000u);
    EXPECT_EQ(data->header.type, request_resp);
    EXPECT_EQ(data->data_pos, 10u);
    EXPECT_TRUE(matches_file(path_b(), 10, data->data));
  }
}

TEST_F(Session_Test, UndecodableCommandsClose) {
  start();
  // The position in this list is also the session number, since each case opens one connection;
  // the byte count below depends on the last case staying at index 3.
  const Bytes cases[] = {
      frame(keep_alive, 54, {}, 5000),           // longer than the receive block: nothing more is read
      frame(keep_alive, 54, {}, 0xFFFFFFF0u),
      bodiless_command(keep_alive, 50),          // version below 51
      frame(request, 54, Bytes(20, 0)),          // a request body one byte short
  };
  std::size_t n = 0;
  for (const Bytes& c : cases) {
    auto peer = connect();
    peer->send(c);
    EXPECT_FALSE(peer->read_response()) << "case " << n;
    const Session_Stat_Record r = closed_record(n);
    EXPECT_EQ(r.close_reason, 11u) << "case " << n;
    EXPECT_EQ(r.error_code, 20001u) << "case " << n;
    // The first three cases are refused on the 21-byte header alone. Only the last one sends a
    // body, which makes 21 + 20 = 41.
    EXPECT_EQ(r.recv_bytes, 21u + (n == 3 ? 20u : 0u)) << "case " << n;
    ++n;
  }
}

// recv_bytes counts what the session read as commands: each command it took, and the start of
// one still coming, never what arrived behind a command that closed the session.
TEST_F(Session_Test, ReceivedBytesAreThoseReadAsCommands) {
  start();
  auto join = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const Bytes junk(200, 0x5A);
  const Bytes hs = handshake_command(gcid_b, 1000);
  const Bytes alive = bodiless_command(keep_alive);
  // The junk must not be counted: the first case stops after the interest, the second after two
  // handshakes. In the third the 10 bytes of an unfinished command do count, giving 21 + 10 = 31.
  struct Case {
    Bytes sent;  // in one segment
    bool peer_closes;
    std::size_t counted;
    std::uint32_t close_reason;
  } cases[] = {
      {join({interested_command(), junk}), false, interested_command().size(), 10},
      {join({hs, hs, junk}), false, 2 * hs.size(), 10},
      {join({alive, Bytes(alive.begin(), alive.begin() + 10)}), true, alive.size() + 10, 0},
  };
  std::size_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    auto peer = connect();
    ASSERT_TRUE(peer->send(c.sent));
    // Closing only after the keep_alive has been taken makes sure the session has begun reading
    // the segment; the record then shows a normal close with reason 0.
    if (c.peer_closes) {
      ASSERT_TRUE(wait_on_loop([&] { return acceptor_->sessions.at(n)->lifetime_record().recv_cmds == 1; }));
      peer->close();
    }
    const Session_Stat_Record r = closed_record(n);
    EXPECT_EQ(r.close_reason, c.close_reason);
    EXPECT_EQ(r.recv_bytes, c.counted);
    ++n;
  }
}

}  // namespace
