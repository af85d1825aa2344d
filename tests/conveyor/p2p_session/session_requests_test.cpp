// Data requests: refusals in the request's form, data gathered across blocks and checked
// against the file, pipelining, cancels while gathering and while writing, the upload limit.
#include "tests/conveyor/p2p_session/session_fixture.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>

namespace {

using namespace p2ppeer;
using ms = std::chrono::milliseconds;

// A refusal mirrors the version of its request: 51 gets a body of 1 byte, 54 a body of 13 with
// position and length both zero. A failed ASSERT_TRUE leaves only this helper, so the calling test
// goes on.
void expect_refusal(const std::optional<Response>& r, std::uint32_t version, const char* name) {
  ASSERT_TRUE(r) << name;
  EXPECT_EQ(r->header.type, request_resp) << name;
  EXPECT_EQ(r->result, 101) << name;
  if (version >= 54) {
    EXPECT_EQ(r->header.version, 54u) << name;
    EXPECT_EQ(r->header.body_length, 13u) << name;
    EXPECT_EQ(r->data_pos, 0u) << name;
    EXPECT_EQ(r->data_len, 0u) << name;
  } else {
    EXPECT_EQ(r->header.version, 51u) << name;
    EXPECT_EQ(r->header.body_length, 1u) << name;
  }
}

void expect_data(const std::optional<Response>& r, const std::string& path, std::uint64_t position,
                 std::uint64_t length) {
  ASSERT_TRUE(r);
  EXPECT_EQ(r->header.type, request_resp);
  // Data comes back as version 54 even when the request was sent as 51, unlike refusals.
  EXPECT_EQ(r->header.version, 54u);
  EXPECT_EQ(r->result, 0);
  EXPECT_EQ(r->data_pos, position);
  EXPECT_EQ(r->data_len, length);
  // The 13 bytes in front of the data are part of the body, so 10 bytes of data make a body of 23.
  EXPECT_EQ(r->header.body_length, 13 + length);
  EXPECT_TRUE(matches_file(path, position, r->data)) << "at " << position << " length " << length;
}

TEST_F(Session_Test, InvalidRequestsAreRefusedInTheirOwnForm) {
  config_.max_request_length = 100000;
  start();
  // This connection never shakes hands. It takes session number 0, which is why the counters at
  // the end are read from session 1.
  auto unbound = connect();
  for (std::uint32_t version : {51u, 54u}) {
    unbound->send(request_command(0, 10, version));
    expect_refusal(unbound->read_response(), version, "before a handshake");
  }
  auto peer = connect(true);
  struct Case {
    const char* name;
    std::uint64_t position, length;
  };
  // The ranges sit right at the limits: 299990 + 11 is 300001, one past the end. In the wrapping
  // case the length is 2^64 - 6, so adding position 10 in 64 bits gives 4, which a plain
  // comparison of the sum with the file size would let through.
  const Case cases[] = {
      {"length 0", 0, 0},
      {"past the end", 299990, 11},
      {"starting past the end", 300001, 1},
      {"wrapping around 2^64", 10, ~0ull - 5},
      {"longer than max_request_length", 0, 100001},
  };
  for (const Case& c : cases) {
    for (std::uint32_t version : {51u, 54u}) {
      peer->send(request_command(c.position, c.length, version));
      expect_refusal(peer->read_response(), version, c.name);
    }
  }
  // The session goes on: a request at the limit that ends at the file's end is served.
  peer->send(request_command(200000, 100000, 51));
  expect_data(peer->read_response(), path_a(), 200000, 100000);
  // Five cases in two versions make 10 refusals, and the served request makes 11; the handshake
  // answer is not counted here.
  EXPECT_EQ(on_session<std::uint32_t>(1, [](P2P_Session_Handler& s) { return s.lifetime_record().submit_resp_cmds; }),
            11u);
}

TEST_F(Session_Test, DataSpansBlocksAndArrivesWhole) {
  start();
  auto peer = connect(true);
  // The range starts 6 bytes before a block's end and stops at 265530, so it is gathered from five
  // blocks: 6 bytes, three times 65536, then 3386.
  peer->send(request_command(65530, 200000));  // crosses four 64 KiB blocks
  expect_data(peer->read_response(), path_a(), 65530, 200000);
  peer->send(request_command(299999, 1));
  expect_data(peer->read_response(), path_a(), 299999, 1);
  const Session_Stat_Record r =
      on_session<Session_Stat_Record>(0, [](P2P_Session_Handler& s) { return s.lifetime_record(); });
  // Each counter must reach 200000 + 1: what was asked for, read and sent agrees when nothing is
  // cut or cancelled.
  EXPECT_EQ(r.req_data, 200001u);
  EXPECT_EQ(r.req_read, 200001u);
  EXPECT_EQ(r.resp_read, 200001u);
  EXPECT_EQ(r.resp_data, 200001u);
  EXPECT_EQ(r.send_resp_cmds, 2u);
}

TEST_F(Session_Test, SeededRandomRangesMatchTheFile) {
  start();
  auto peer = connect(true);
  std::mt19937 gen(30);
  for (int i = 0; i < 40; ++i) {
    // Positions run from 0 to 299999 and the length is at least 1 and at most what is left, so
    // every range is valid; position 299999 leaves only length 1. The fixed seed repeats the same
    // ranges on each run.
    const std::uint64_t position = gen() % 300000;
    const std::uint64_t length = 1 + gen() % (300000 - position);
    peer->send(request_command(position, length, i % 2 ? 51 : 54));
    expect_data(peer->read_response(), path_a(), position, length);
  }
}

TEST_F(Session_Test, PipelinedRequestsAreAnsweredInOrderAlsoToASlowReader) {
  start();
  // The small receive buffer faces 270000 bytes of data, so the session has to write while the
  // peer is still catching up.
  auto peer = connect(true, 16384);
  Bytes three;
  // The third range goes back and overlaps the first, so answers sorted by position instead of by
  // request would be noticed.
  for (std::uint64_t position : {0u, 100000u, 5u}) {
    const Bytes r = request_command(position, 90000);
    three.insert(three.end(), r.begin(), r.end());
  }
  peer->send(three);
  for (std::uint64_t position : {0u, 100000u, 5u}) {
    expect_data(peer->read_response(ms(10000), ms(1), 4096), path_a(), position, 90000);
  }
}

TEST_F(Session_Test, CancelWhileGatheringDropsEverything) {
  start();
  auto peer = connect(true);
  // The hold comes before the requests, otherwise the first one could be delivered and answered
  // before the cancel arrives.
  loop_.call([&] { cache_->hold(true); });
  peer->send(request_command(0, 1000));
  peer->send(request_command(1000, 1000));
  peer->send(request_command(2000, 1000));
  // All three requests have been received but only one ask waits, so the session gathers one
  // request at a time and queues the rest. Waiting for both conditions makes sure the cancel meets
  // this state.
  ASSERT_TRUE(wait_on_loop([&] { return cache_->waiting() == 1 && acceptor_->sessions[0]->lifetime_record().recv_req_cmds == 3; }));
  peer->send(bodiless_command(cancel));
  auto answer = peer->read_response();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->header.type, cancel_resp);
  // An ask left in the cache would be delivered now; the silence that follows shows it was
  // withdrawn.
  loop_.call([&] { cache_->hold(false); });
  EXPECT_TRUE(peer->quiet_for(ms(200)));
  // Only the first request had been asked of the cache, so its 1000 bytes count and the two queued
  // requests add nothing.
  EXPECT_EQ(on_session<std::uint32_t>(0, [](P2P_Session_Handler& s) { return s.lifetime_record().cancel_read; }),
            1000u);
  // A second cancel with nothing outstanding withdraws nothing.
  peer->send(bodiless_command(cancel));
  EXPECT_EQ(peer->read_response()->header.type, cancel_resp);
  EXPECT_EQ(on_session<std::uint32_t>(0, [](P2P_Session_Handler& s) { return s.lifetime_record().cancel_read; }),
            1000u);
}

TEST_F(Session_Test, CancelWhileWritingKeepsTheResponseBeingWritten) {
  // More than the socket buffers hold while the peer reads nothing: the write stays outstanding.
  const std::string path = dir_.file("c.bin");
  const std::string gcid(20, '\xC3');
  const std::uint64_t size = 12 << 20;
  write_random_file(path, size, 4);
  loop_.call([&] { cache_->add_file(gcid, size, path); });
  start();
  auto peer = connect(true, 65536, gcid, size);
  peer->send(request_command(0, 10 << 20));
  // The first response must be submitted before the cancel is sent, or the cancel would find it
  // still gathering and drop it.
  ASSERT_TRUE(wait_on_loop([&] { return acceptor_->sessions[0]->lifetime_record().submit_resp_cmds == 1; }));
  peer->send(request_command(1, 10));
  peer->send(request_command(2, 10));
  peer->send(bodiless_command(cancel));
  // The five commands are the handshake, three requests and the cancel. The peer starts reading
  // only afterwards, so the cancel is handled while the large write is still under way.
  ASSERT_TRUE(wait_on_loop([&] { return acceptor_->sessions[0]->lifetime_record().recv_cmds == 5; }));
  // The response already being written arrives whole and ahead of the cancel answer; the two small
  // requests behind it get no answer at all.
  expect_data(peer->read_response(), path, 0, 10 << 20);
  auto answer = peer->read_response();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->header.type, cancel_resp);
  EXPECT_TRUE(peer->quiet_for(ms(200)));
}

TEST_F(Session_Test, RefusalWhileGatheringLeavesTheGatheringAlone) {
  start();
  auto peer = connect(true);
  loop_.call([&] { cache_->hold(true); });
  // The first block ends at 65536 and gives 5536 bytes, which leaves 4464 for a second ask.
  peer->send(request_command(60000, 10000));  // two blocks: the first delivery comes, then a hold
  ASSERT_TRUE(wait_on_loop([&] { return cache_->waiting() == 1; }));
  loop_.call([&] { cache_->step(); });
  // The second ask shows that the first delivery has been taken; the cache is still held, so the
  // session stays halfway through the request.
  ASSERT_TRUE(wait_on_loop([&] { return cache_->asks() == 2; }));
  peer->send(request_command(0, 0));
  // The refusal overtakes the data of the earlier request, since it needs nothing from the cache.
  expect_refusal(peer->read_response(), 54, "while gathering");
  loop_.call([&] { cache_->hold(false); });
  expect_data(peer->read_response(), path_a(), 60000, 10000);
}

TEST_F(Session_Test, CacheFailuresClose) {
  start();
  auto refused = connect(true);
  // Set after the handshake and before the request, so that the request's ask is the one that
  // fails. Its errno, 20011, must turn up as the error code of the record.
  loop_.call([&] { cache_->fail_next(); });
  refused->send(request_command(0, 10));
  EXPECT_TRUE(refused->wait_closed());
  Session_Stat_Record r = closed_record(0);
  EXPECT_EQ(r.close_reason, 7u);
  EXPECT_EQ(r.error_code, 20011u);

  config_.timeout = ACE_Time_Value(0, 200000);
  // A new acceptor is needed for the changed time-out to apply. Its session list starts empty, so
  // the next connection is number 0 again.
  loop_.call([&] { acceptor_.reset(); });
  start();
  auto starved = connect(true);
  // The held cache never answers, so the 200 ms run out while the session waits for data. That
  // closes with reason 9, where a silent peer gives reason 3.
  loop_.call([&] { cache_->hold(true); });
  starved->send(request_command(0, 10));
  EXPECT_TRUE(starved->wait_closed());
  r = closed_record(0);
  EXPECT_EQ(r.close_reason, 9u);
  EXPECT_EQ(r.error_code, 20004u);
}

TEST_F(Session_Test, BytesBeyondFourGiBOfASparseFile) {
  const std::string path = dir_.file("big.bin");
  const std::uint64_t size = 5ull << 30;
  // Cut to 32 bits this position would be 12345, which lies in the empty part of the file and
  // reads as zeros, so a lost high half shows up as wrong data.
  const std::uint64_t at = (4ull << 30) + 12345;
  {
    write_random_file(dir_.file("tail.bin"), 200000, 3);
    std::ifstream tail(dir_.file("tail.bin"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(tail)), std::istreambuf_iterator<char>());
    std::ofstream big(path, std::ios::binary);
    big.seekp(static_cast<std::streamoff>(at));
    big.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    big.close();
    // Extends the file to its full 5 GiB without writing the rest; the stream is closed first so
    // that its buffered bytes are already in the file.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
  }
  const std::string gcid(20, '\x55');
  loop_.call([&] { cache_->add_file(gcid, size, path); });
  start();
  auto peer = connect();
  peer->send(handshake_command(gcid, size));
  ASSERT_EQ(peer->read_response()->result, 0);
  peer->send(interested_command());
  EXPECT_EQ(peer->read_response()->range_length, size);
  // The range ends 150007 bytes after the start of the random data, within the 200000 written
  // there.
  peer->send(request_command(at + 7, 150000));
  expect_data(peer->read_response(), path, at + 7, 150000);
  peer->send(request_command(size - 3, 3));
  expect_data(peer->read_response(), path, size - 3, 3);
}

// With 1,000,000 bytes a second, a window of 100 ms allows 100,000 bytes: once they are sent,
// requests get one byte until the window moves on.
TEST_F(Session_Test, UploadLimitServesOneByteOverTheLimit) {
  config_.max_upload_speed = 1000000;
  start();
  auto peer = connect(true);
  // Nothing has been sent in this window yet, so a request for exactly the allowed amount is
  // served whole.
  peer->send(request_command(0, 100000));
  expect_data(peer->read_response(), path_a(), 0, 100000);
  peer->send(request_command(500, 2000));
  expect_data(peer->read_response(), path_a(), 500, 1);
  // The window reads this tick instead of a real clock, so the test moves time on by exactly the
  // 100 ms that start a new window.
  tick_ += 100;
  peer->send(request_command(500, 2000));
  expect_data(peer->read_response(), path_a(), 500, 2000);
  // The window moved on with that request; 2000 bytes are under the limit.
  peer->send(request_command(600, 3000));
  expect_data(peer->read_response(), path_a(), 600, 3000);
  // The counter adds up the lengths asked for, not those served: the request that got a single
  // byte still counts 2000.
  EXPECT_EQ(on_session<std::uint32_t>(0, [](P2P_Session_Handler& s) { return s.lifetime_record().req_data; }),
            100000u + 2000u + 2000u + 3000u);
}

TEST_F(Session_Test, LimitsBelowTenServeOneByteAlways) {
  for (std::uint32_t limit = 1; limit <= 9; ++limit) {
    config_.max_upload_speed = limit;
    // Each limit needs a new acceptor because the running one keeps its own copy of the
    // configuration.
    loop_.call([&] { acceptor_.reset(); });
    start();
    auto peer = connect(true);
    // The upload window outlives the acceptors, so the tick jumps far enough to leave the previous
    // round's bytes behind.
    tick_ += 1000;
    peer->send(request_command(7, 5000));
    expect_data(peer->read_response(), path_a(), 7, 1);
  }
}

// The default limit means none: a window that already holds more than any finite limit's
// share (over 429 MB, as a fast network sends in 100 ms) still gets whole responses.
TEST_F(Session_Test, DefaultLimitNeverCutsRequests) {
  ASSERT_EQ(config_.max_upload_speed, P2P_Session_Handler::no_upload_limit);
  start();
  auto peer = connect(true);
  // Puts 4026531840 bytes into the window directly; the tick stands still afterwards, so they
  // still count when the request is handled.
  window_.add_send_bytes(0xF0000000u);
  peer->send(request_command(500, 2000));
  expect_data(peer->read_response(), path_a(), 500, 2000);
}

}  // namespace
