// The loop at the size the data transmission service runs it: thousands of connected sessions
// that wait for their peers, each with a read outstanding and an idle timer, beside one that
// talks.
#include "loopback.h"
#include "session.h"

#include "platform/proactor/proactor.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using looptest::Fd;
using looptest::Recording_Session;
using looptest::run_for;
using looptest::run_until;
using proactor::Proactor;

namespace {

// Sends and receives back 100 bytes `times` times, from a thread of its own, while the loop
// runs on this one; returns the processor time the loop spent on it, in seconds.
double echo_round_trips(Proactor& p, int peer, int times) {
  const std::string message(100, 'e');
  std::atomic<int> done{0};
  double before = looptest::thread_cpu_seconds();
  std::thread talker([&] {
    for (int i = 0; i < times; ++i) {
      looptest::send_all(peer, message);
      if (looptest::recv_exact(peer, message.size()) != message) return;
      ++done;
    }
  });
  bool finished = run_until(p, [&] { return done == times; }, std::chrono::seconds(60));
  if (!finished) ::shutdown(peer, SHUT_RDWR);  // lets the talker end
  talker.join();
  EXPECT_TRUE(finished) << done << " of " << times << " round trips";
  return looptest::thread_cpu_seconds() - before;
}

}  // namespace

TEST(ProactorScale, FourThousandIdleSessionsDoNotDelayAnActiveOne) {
  constexpr int idle = 4000;
  constexpr int round_trips = 1000;
  if (!looptest::raise_descriptor_limit(2 * idle + 200)) GTEST_SKIP() << "descriptor limit below " << 2 * idle + 200;
  Proactor p;
  ACE_Message_Block none;

  auto pair = looptest::connected_pair();
  Fd active_peer = std::move(pair.first);
  Recording_Session active(&p);
  ACE_Message_Block out(100);
  active.on_open = [](Recording_Session& s) { s.read(100); };
  active.on_read = [&](Recording_Session& s) {
    const looptest::Outcome& r = s.reads.back();
    if (!r.success || r.bytes == 0) return;
    out.reset();
    out.copy(r.data.data(), r.data.size());
    s.writer.write(out, out.length());
    s.reads.clear();
  };
  active.on_write = [](Recording_Session& s) {
    s.writes.clear();
    s.read(100);
  };
  active.open(pair.second.release(), none);
  // The least of a few batches: what the loop needs, without the moments it was crowded out (on
  // a machine busy with other tests, three batches were sometimes all crowded).
  auto least_of_batches = [&] {
    double least = 1e9;
    for (int batch = 0; batch < 5; ++batch) least = std::min(least, echo_round_trips(p, active_peer.get(), round_trips));
    return least;
  };
  double alone = least_of_batches();

  // Sessions waiting for their peers, as they do most of the time: a read of the next frame
  // outstanding and a long idle timer each.
  looptest::Listener listener;
  std::vector<Fd> idle_peers;
  std::vector<std::unique_ptr<Recording_Session>> sessions;
  for (int i = 0; i < idle; ++i) {
    idle_peers.push_back(looptest::connect_to(listener.port));
    Fd ours = listener.accept();
    ASSERT_GE(idle_peers.back().get(), 0);
    ASSERT_GE(ours.get(), 0);
    sessions.push_back(std::make_unique<Recording_Session>(&p));
    Recording_Session& s = *sessions.back();
    s.on_open = [](Recording_Session& session) { session.read(1); };
    s.open(ours.release(), none);
    ASSERT_GE(p.schedule_timer(s, nullptr, ACE_Time_Value(3600)), 0);
  }
  // Quiet, the loop sleeps: no idle socket is reported ready, no idle timer wakes it.
  double before = looptest::thread_cpu_seconds();
  run_for(p, 200);
  EXPECT_LT(looptest::thread_cpu_seconds() - before, 0.05);

  double crowded = least_of_batches();
  // Work that grew with the idle sessions on every turn (a walk over all descriptors, their
  // operations or timers) would multiply the loop's cost of each round trip; the slack covers
  // the noise of a shared machine.
  EXPECT_LT(crowded, 1.5 * alone + 0.005) << "alone " << alone << " s, beside " << idle << " idle sessions " << crowded << " s";

  // The idle ones are all still served, each read exactly once, when their peers finally speak.
  for (int i = 0; i < idle; ++i) looptest::send_all(idle_peers[i].get(), std::string(1, static_cast<char>('a' + i % 26)));
  auto all_read = [&] {
    for (auto& s : sessions) {
      if (s->reads.empty()) return false;
    }
    return true;
  };
  ASSERT_TRUE(run_until(p, all_read));
  run_for(p, 20);
  for (int i = 0; i < idle; ++i) {
    ASSERT_EQ(sessions[i]->reads.size(), 1u) << i;
    EXPECT_TRUE(sessions[i]->reads[0].success);
    EXPECT_EQ(sessions[i]->reads[0].data, std::string(1, static_cast<char>('a' + i % 26))) << i;
  }
}
