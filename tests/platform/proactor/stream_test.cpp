// Reads and writes on connected sockets: framing, gathering, exactly-once completion, and what
// must never be delivered.
#include "loopback.h"
#include "session.h"

#include "platform/proactor/asynch_acceptor.h"
#include "platform/proactor/proactor.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

using looptest::Fd;
using looptest::Recording_Session;
using looptest::run_for;
using looptest::run_until;
using proactor::Proactor;

namespace {

// A session of the loop on the second socket of a fresh pair; the first is the peer.
struct Pair_Fixture {
  // release() hands the second socket to the session, whose destructor closes it; the peer's
  // socket stays with the fixture.
  explicit Pair_Fixture(Proactor& p) : session(&p) {
    auto pair = looptest::connected_pair();
    peer = std::move(pair.first);
    ACE_Message_Block none;
    session.open(pair.second.release(), none);
  }
  Fd peer;
  Recording_Session session;
};

// Within a run of 251 bytes the letters repeat every 26, and i / 251 shifts them by one from run
// to run, so most blocks that are lost or swapped show up in a comparison. Index 0 gives 'a', 1
// gives 'h', 4 gives 'c' (28 % 26 = 2), and 251 gives 'q' (1758 % 26 = 16) where the plain step of
// 7 would give 'p'.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

// A write big enough that the peer must read before it can finish.
constexpr std::size_t blocking_size = 16 << 20;

}  // namespace

TEST(ProactorStream, ReadGivesAtMostWhatWasAskedAndNeverReadsAhead) {
  struct Case {
    const char* name;
    std::vector<std::size_t> asks;
    std::vector<std::string> expect;
  };
  const Case cases[] = {
      {"exact lengths out of one segment", {3, 5}, {"abc", "defgh"}},
      {"one byte at a time", {1, 1, 6}, {"a", "b", "cdefgh"}},
      {"more asked than there is", {20}, {"abcdefgh"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Proactor p;
    Pair_Fixture f(p);
    // All eight bytes are sent before the first read starts, so a read that took more than it was
    // asked for would leave too little for the next one.
    looptest::send_all(f.peer.get(), "abcdefgh");
    std::size_t next = 0;
    // Each completion starts the next ask. With asks {3, 5} the first read brings "abc", next
    // becomes 1 and read(5) brings "defgh"; then next is 2 and no further read starts.
    f.session.on_read = [&](Recording_Session& s) {
      if (++next < c.asks.size()) s.read(c.asks[next]);
    };
    ASSERT_EQ(f.session.read(c.asks[0]), 0);
    ASSERT_TRUE(run_until(p, [&] { return f.session.reads.size() == c.expect.size(); }));
    // Runs on a little after the expected count, so that a surplus completion would be seen by the
    // size check below.
    run_for(p, 20);
    ASSERT_EQ(f.session.reads.size(), c.expect.size());
    for (std::size_t i = 0; i < c.expect.size(); ++i) EXPECT_EQ(f.session.reads[i].data, c.expect[i]);
  }
}

TEST(ProactorStream, QueuedReadsCompleteInOrder) {
  Proactor p;
  Pair_Fixture f(p);
  ACE_Message_Block first(2), second(6);
  int a1 = 1, a2 = 2;
  // Both reads are outstanding before any data exists, each with a block of its own. The act
  // pointers are only compared by address and show that each completion carries the token of its
  // own read: 2 bytes go with a1, the other 6 with a2.
  ASSERT_EQ(f.session.reader.read(first, 2, &a1), 0);
  ASSERT_EQ(f.session.reader.read(second, 6, &a2), 0);
  looptest::send_all(f.peer.get(), "abcdefgh");
  ASSERT_TRUE(run_until(p, [&] { return f.session.reads.size() == 2; }));
  EXPECT_EQ(f.session.reads[0].data, "ab");
  EXPECT_EQ(f.session.reads[1].data, "cdefgh");
  EXPECT_EQ(f.session.reads[0].act, &a1);
  EXPECT_EQ(f.session.reads[1].act, &a2);
}

TEST(ProactorStream, APeerWithMoreToReadDoesNotHoldTheLoop) {
  // Asked for a byte at a time, with plenty sent, every read the session starts finds data at
  // once; served for as long as that lasts, the session would keep a due timer waiting until all
  // of it was read.
  struct Alarm : proactor::Handler {
    std::function<void()> on_fire;
    void handle_time_out(const ACE_Time_Value&, const void*) override { on_fire(); }
  };
  Proactor p;
  Pair_Fixture f(p);
  const std::string sent = pattern(64 << 10);
  looptest::send_all(f.peer.get(), sent);
  std::string got;
  f.session.on_read = [&](Recording_Session& s) {
    got += s.reads.back().data;
    // Cleared on each turn, as 65536 one-byte reads would otherwise leave as many outcomes behind.
    s.reads.clear();
    if (got.size() < sent.size()) s.read(1);
  };
  std::size_t read_when_fired = 0;
  Alarm alarm;
  alarm.on_fire = [&] { read_when_fired = got.size(); };
  // The timer is due from the start and is scheduled before the first read, so it competes with
  // the reads from the first turn on.
  ASSERT_GE(p.schedule_timer(alarm, nullptr, ACE_Time_Value::zero), 0);
  ASSERT_EQ(f.session.read(1), 0);
  ASSERT_TRUE(run_until(p, [&] { return got.size() == sent.size(); }));
  // The alarm noted how much had been read when it fired: fewer than 1000 of the 65536 bytes means
  // the loop got round to the timer between reads.
  EXPECT_LT(read_when_fired, 1000u);
  EXPECT_EQ(got, sent);  // and nothing was lost or reordered on the way
}

TEST(ProactorStream, WriteGathersTheChainAndCompletesWhenAllIsSent) {
  struct Case {
    const char* name;
    std::size_t body;
    std::size_t limit;  // bytes asked to write; 0 for the whole chain
  };
  const Case cases[] = {
      {"small chain", 100, 0},
      {"chain larger than the socket buffers", blocking_size, 0},
      {"part of a chain", 1000, 12 + 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Proactor p;
    Pair_Fixture f(p);
    std::string header = "HEADER-12345", body = pattern(c.body), trailer = "-END-";
    ACE_Message_Block h(header.size()), b(body.size()), t(trailer.size());
    h.copy(header.data(), header.size());
    b.copy(body.data(), body.size());
    t.copy(trailer.data(), trailer.size());
    h.cont(&b);
    b.cont(&t);
    std::string all = header + body + trailer;
    // For the partial case the chain is 12 + 1000 + 5 = 1017 bytes and the limit 512, so the
    // header and 500 bytes of the body go out, and the last check expects 505 bytes left: 500 of
    // the body and the trailer's 5.
    std::size_t want = c.limit ? c.limit : all.size();
    std::string received;
    // The peer reads on a thread of its own because its socket is blocking and the loop needs this
    // thread; the 16 MiB case can only finish while both sides make progress.
    std::thread reader([&] { received = looptest::recv_exact(f.peer.get(), want); });
    ASSERT_EQ(f.session.writer.write(h, c.limit ? c.limit : h.total_length()), 0);
    bool done = run_until(p, [&] { return !f.session.writes.empty(); });
    reader.join();
    h.cont(nullptr);
    b.cont(nullptr);
    ASSERT_TRUE(done);
    ASSERT_EQ(f.session.writes.size(), 1u);
    EXPECT_TRUE(f.session.writes[0].success);
    EXPECT_EQ(f.session.writes[0].bytes, want);
    EXPECT_TRUE(received == all.substr(0, want));
    EXPECT_EQ(h.length() + b.length() + t.length(), all.size() - want);  // rd_ptr moved over what went
  }
}

TEST(ProactorStream, WriteCompletesWhileAReadIsPendingOnTheSameSocket) {
  Proactor p;
  Pair_Fixture f(p);
  // Started first and left pending, so the socket has to be watched for both directions while the
  // large write is under way. It asks for 16 bytes but completes with the 5 of "reply".
  ASSERT_EQ(f.session.read(16), 0);
  std::string body = pattern(blocking_size);
  ACE_Message_Block out(body.size());
  out.copy(body.data(), body.size());
  // The peer answers only after it has the whole write, so the read can only complete after it.
  std::thread peer([&] {
    if (looptest::recv_exact(f.peer.get(), body.size()).size() == body.size()) looptest::send_all(f.peer.get(), "reply");
  });
  ASSERT_EQ(f.session.writer.write(out, out.length()), 0);
  // Waits for the read alone. The checks that follow then also require that the write's completion
  // was delivered no later than that of the read, which the peer caused by answering the full
  // write.
  bool done = run_until(p, [&] { return f.session.reads.size() == 1; });
  peer.join();
  ASSERT_TRUE(done);
  ASSERT_EQ(f.session.writes.size(), 1u);
  EXPECT_TRUE(f.session.writes[0].success);
  EXPECT_EQ(f.session.writes[0].bytes, body.size());
  EXPECT_EQ(f.session.reads[0].data, "reply");
}

TEST(ProactorStream, EveryOutstandingOperationCompletesExactlyOnce) {
  enum class End { cancel, peer_closes, peer_resets };
  struct Case {
    const char* name;
    End end;
    bool with_write;
    bool read_succeeds;  // success with 0 bytes: the peer's orderly close
  };
  const Case cases[] = {
      {"cancel of a pending read and a blocked write", End::cancel, true, false},
      {"orderly close by the peer under a pending read", End::peer_closes, false, true},
      {"reset by the peer under a pending read and a blocked write", End::peer_resets, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Proactor p;
    Pair_Fixture f(p);
    ASSERT_EQ(f.session.read(16), 0);
    ACE_Message_Block out(blocking_size);
    if (c.with_write) {
      // Only the length matters here, so the write pointer is moved over the block without filling
      // it.
      out.wr_ptr(blocking_size);
      ASSERT_EQ(f.session.writer.write(out, out.length()), 0);
    }
    // Gives the loop time to start both operations. They must still be pending afterwards: the
    // peer has sent nothing, and it reads nothing, so the 16 MiB write is stuck once the socket
    // buffers are full.
    run_for(p, 20);
    ASSERT_TRUE(f.session.reads.empty());
    ASSERT_TRUE(f.session.writes.empty());
    if (c.end == End::cancel) {
      f.session.reader.cancel();
      f.session.writer.cancel();
    } else {
      if (c.end == End::peer_resets) {
        // Lingering with a timeout of zero makes close() reset the connection instead of ending it
        // in order.
        linger hard{1, 0};
        ::setsockopt(f.peer.get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      }
      // Without the linger option this is an orderly close, which the read sees as end of stream.
      // That case carries no write, since on Linux closing a TCP socket with unread data resets
      // the connection as well.
      f.peer.reset();
    }
    std::size_t writes = c.with_write ? 1 : 0;
    ASSERT_TRUE(run_until(p, [&] { return f.session.reads.size() == 1 && f.session.writes.size() == writes; }));
    // Keeps the loop going after both completions have arrived, so that a second one for the same
    // operation would show in the counts.
    run_for(p, 50);
    ASSERT_EQ(f.session.reads.size(), 1u);
    ASSERT_EQ(f.session.writes.size(), writes);
    const looptest::Outcome& r = f.session.reads[0];
    // An orderly close is a success with 0 bytes, while a cancel and a reset are failures. The
    // error number is pinned down only for the cancel.
    EXPECT_EQ(r.success, c.read_succeeds);
    EXPECT_EQ(r.bytes, 0u);
    if (c.end == End::cancel) {
      EXPECT_EQ(r.error, ECANCELED);
    }
    if (c.with_write) {
      EXPECT_FALSE(f.session.writes[0].success);
      if (c.end == End::cancel) {
      EXPECT_EQ(f.session.writes[0].error, ECANCELED);
    }
    }
  }
}

TEST(ProactorStream, NothingIsDeliveredToADestroyedHandler) {
  Proactor p;
  // Both reads finish before the loop runs; the first handler destroys the second before its
  // completion is delivered.
  Pair_Fixture a(p);
  auto b = std::make_unique<Pair_Fixture>(p);
  looptest::send_all(a.peer.get(), "x");
  looptest::send_all(b->peer.get(), "y");
  Recording_Session* b_session = &b->session;
  // Counted outside the session, because b_session points to freed memory once b is reset.
  std::size_t b_reads = 0;
  b_session->on_read = [&](Recording_Session&) { ++b_reads; };
  // Destroys the whole second fixture, session and socket included, from inside the first one's
  // callback. The read on a is started first and is expected to be delivered first; the other
  // order would leave b_reads at 1.
  a.session.on_read = [&](Recording_Session&) { b.reset(); };
  ASSERT_EQ(a.session.read(1), 0);
  ASSERT_EQ(b_session->read(1), 0);
  ASSERT_TRUE(run_until(p, [&] { return a.session.reads.size() == 1; }));
  run_for(p, 20);
  EXPECT_EQ(b_reads, 0u);

  // A handler destroyed with a read pending: its peer's later data reaches no one.
  auto c = std::make_unique<Pair_Fixture>(p);
  ASSERT_EQ(c->session.read(1), 0);
  // Takes the peer's socket out of the fixture, so that it outlives the session and can still
  // send.
  Fd c_peer = std::move(c->peer);
  c.reset();
  looptest::send_all(c_peer.get(), "z");
  run_for(p, 20);  // ASan reports any delivery to the freed session
}

namespace {

// A handler whose reader can go while the handler stays; it records what each read brought as
// the result tells it after on_read has run.
struct Reader_Handler : proactor::Handler {
  // The handler does not own h: the caller closes the descriptor and must keep it open while the
  // reader works on it.
  Reader_Handler(Proactor& p, ACE_HANDLE h) : Handler(&p), in(64) {
    handle(h);
    reader->open(*this, h);
  }
  void handle_read_stream(const proactor::Read_Stream_Result& r) override {
    // Runs before the result is looked at. The callback may destroy the reader or start another
    // read, and the outcome recorded below then shows whether the result survived that.
    if (on_read) on_read(r);
    ACE_Message_Block& mb = r.message_block();
    // The block's read pointer is not moved, so the bytes of a finished read stay in it and its
    // length() can be checked later.
    reads.push_back({r.success(), r.error(), r.bytes_transferred(),
                     std::string(mb.wr_ptr() - r.bytes_transferred(), r.bytes_transferred()), r.act()});
  }
  std::unique_ptr<proactor::Asynch_Read_Stream> reader = std::make_unique<proactor::Asynch_Read_Stream>();
  ACE_Message_Block in;
  std::vector<looptest::Outcome> reads;
  std::function<void(const proactor::Read_Stream_Result&)> on_read;
};

}  // namespace

TEST(ProactorStream, AStreamsOperationCompletesOnceAfterTheStreamIsGone) {
  struct Case {
    const char* name;
    bool data_first;  // the read finishes before the stream goes, and waits to be delivered
    bool success;
    int error;
    std::string data;
  };
  const Case cases[] = {
      {"a finished read not delivered yet", true, true, 0, "y"},
      {"a pending read", false, false, ECANCELED, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Proactor p;
    Pair_Fixture a(p);
    auto pair = looptest::connected_pair();
    Reader_Handler b(p, pair.second.get());
    looptest::send_all(a.peer.get(), "x");
    if (c.data_first) looptest::send_all(pair.first.get(), "y");
    int act = 0;
    ASSERT_EQ(a.session.read(1), 0);
    ASSERT_EQ(b.reader->read(b.in, 1, &act), 0);
    // Only b's stream is destroyed, from within a's completion; the handler b stays and must still
    // hear about its read once. If "y" had already been read, that success is delivered unchanged.
    // If nothing had arrived, the read ends with ECANCELED and no data.
    a.session.on_read = [&](Recording_Session&) { b.reader.reset(); };
    ASSERT_TRUE(run_until(p, [&] { return !b.reads.empty(); }));
    run_for(p, 20);
    ASSERT_EQ(b.reads.size(), 1u);
    EXPECT_EQ(b.reads[0].success, c.success);
    EXPECT_EQ(b.reads[0].error, c.error);
    EXPECT_EQ(b.reads[0].data, c.data);
    EXPECT_EQ(b.reads[0].act, &act);
  }
}

TEST(ProactorStream, AResultStaysAsDeliveredWhileItsHandlerStartsTheNextRead) {
  Proactor p;
  auto pair = looptest::connected_pair();
  Reader_Handler h(p, pair.second.get());
  ACE_Message_Block next(64);
  int first_act = 1, next_act = 2;
  bool restarted = false;
  // Starts the second read on the same stream while the first result is still being delivered, and
  // only once. Were the result's storage reused for the new read, the outcome recorded afterwards
  // would show next_act or the other block instead of "abc" and first_act.
  h.on_read = [&](const proactor::Read_Stream_Result&) {
    if (!restarted) restarted = h.reader->read(next, 8, &next_act) == 0;
  };
  looptest::send_all(pair.first.get(), "abc");
  ASSERT_EQ(h.reader->read(h.in, 3, &first_act), 0);
  ASSERT_TRUE(run_until(p, [&] { return h.reads.size() == 1; }));
  ASSERT_TRUE(restarted);
  EXPECT_EQ(h.reads[0].data, "abc");
  EXPECT_EQ(h.reads[0].act, &first_act);
  // The second read asked for up to 8 bytes and completes with these 4.
  looptest::send_all(pair.first.get(), "defg");
  ASSERT_TRUE(run_until(p, [&] { return h.reads.size() == 2; }));
  EXPECT_EQ(h.reads[1].data, "defg");
  EXPECT_EQ(h.reads[1].act, &next_act);
  EXPECT_EQ(h.in.length(), 3u);  // the next read went to its own block
}

TEST(ProactorStream, AReusedDescriptorNumberReachesItsNewOwnerOnly) {
  struct Case {
    const char* name;
    bool cancel_first;
    int old_error;
  };
  const Case cases[] = {
      {"streams cancelled before the close", true, ECANCELED},
      {"socket closed under a pending read", false, EBADF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Proactor p;
    looptest::Listener l;
    Fd old_peer = looptest::connect_to(l.port);
    Fd accepted = l.accept();
    Recording_Session old_session(&p);
    old_session.close_on_destroy = false;  // closed below, under its streams
    ACE_Message_Block none;
    old_session.open(accepted.get(), none);
    ASSERT_EQ(old_session.read(8), 0);
    // Lets the loop take up the read, so that it is pending when the descriptor is cancelled or
    // closed.
    run_for(p, 10);
    if (c.cancel_first) old_session.reader.cancel();
    // Connected before the old socket is closed, so that this client's own descriptor cannot take
    // the number about to be freed. The connection waits in the listener's queue until accept()
    // below.
    Fd new_peer = looptest::connect_to(l.port);
    int number = accepted.get();
    accepted.reset();  // the old session's streams still exist
    Fd reused = l.accept();
    ASSERT_EQ(reused.get(), number);  // the lowest free number comes back at once
    Recording_Session new_session(&p);
    new_session.open(reused.release(), none);
    ASSERT_EQ(new_session.read(8), 0);
    looptest::send_all(new_peer.get(), "new-data");
    // Both sessions must finish: the new one with its data, the old one with an error even though
    // its number now belongs to another socket.
    ASSERT_TRUE(run_until(p, [&] { return new_session.reads.size() == 1 && old_session.reads.size() == 1; }));
    run_for(p, 20);
    EXPECT_EQ(new_session.reads[0].data, "new-data");
    ASSERT_EQ(old_session.reads.size(), 1u);
    // A cancelled read reports ECANCELED; one whose socket was closed under it reports EBADF. In
    // neither case may the old session see bytes meant for the new one.
    EXPECT_EQ(old_session.reads[0].error, c.old_error);
    EXPECT_TRUE(old_session.reads[0].data.empty());
  }
}

TEST(ProactorStream, WritingToAClosedPeerFailsWithoutSigpipe) {
  auto old = std::signal(SIGPIPE, SIG_DFL);  // a SIGPIPE would end the test process
  Proactor p;
  Pair_Fixture f(p);
  f.peer.reset();
  std::string chunk(1024, 'x');
  ACE_Message_Block out(chunk.size());
  // The first write after the peer has gone can still succeed, as the kernel takes the bytes
  // before the peer's reset comes back. The callback therefore keeps writing until one fails, for
  // at most 100 writes; if none did, run_until would reach its limit and the test would fail.
  f.session.on_write = [&](Recording_Session& s) {
    if (s.writes.back().success && s.writes.size() < 100) {
      out.reset();
      out.copy(chunk.data(), chunk.size());
      s.writer.write(out, out.length());
    }
  };
  out.copy(chunk.data(), chunk.size());
  ASSERT_EQ(f.session.writer.write(out, out.length()), 0);
  ASSERT_TRUE(run_until(p, [&] { return !f.session.writes.empty() && !f.session.writes.back().success; }));
  int err = f.session.writes.back().error;
  // Which of the two comes depends on whether the write meets the reset itself or a connection
  // already torn down.
  EXPECT_TRUE(err == EPIPE || err == ECONNRESET) << err;
  std::signal(SIGPIPE, old);
}

namespace {

// Echoes whatever arrives, up to 100 bytes at a time.
class Echo_Session : public Recording_Session {
 public:
  Echo_Session() {
    on_open = [](Recording_Session& s) { s.read(100); };
    // Reading and writing take turns: the next read starts only in on_write, so out is not
    // overwritten while it is being sent. r refers into s.reads, which is why that is cleared
    // last. A failed read or the peer's close (0 bytes) ends the exchange.
    on_read = [this](Recording_Session& s) {
      const looptest::Outcome& r = s.reads.back();
      if (!r.success || r.bytes == 0) return;
      out.reset();
      out.copy(r.data.data(), r.data.size());
      s.writer.write(out, out.length());
      s.reads.clear();
    };
    on_write = [](Recording_Session& s) { s.read(100); };
  }
  ACE_Message_Block out{100};
};

class Idle_Session : public Recording_Session {
 public:
  Idle_Session() {
    on_open = [](Recording_Session& s) { s.read(1); };
  }
};

template <class S>
class Collecting_Acceptor : public proactor::Asynch_Acceptor<S> {
 public:
  std::vector<std::unique_ptr<S>> sessions;

 protected:
  S* make_handler() override {
    // The vector owns the sessions and the acceptor gets a plain pointer. Holding them by
    // unique_ptr keeps each address valid when the vector grows.
    sessions.push_back(std::make_unique<S>());
    return sessions.back().get();
  }
};

// A child process that holds many idle client connections to port until it is destroyed.
class Idle_Clients {
 public:
  // The client ends live in a process of their own because the descriptor limit counts per
  // process: the test needs about 10000 descriptors instead of 20000. If the pipe or the fork
  // fails, pid_ is not positive and started() says so.
  Idle_Clients(unsigned short port, int count) {
    int go_pipe[2];
    if (::pipe(go_pipe) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(go_pipe[1]);
      for (int i = 0; i < count; ++i) {
        // release() gives up ownership without closing, so the connection stays open until the
        // child exits; a negative value means that connecting failed.
        if (looptest::connect_to(port).release() < 0) ::_exit(1);
      }
      char c;
      // Blocks until no write end of the pipe is left open, which is why the child closes its own
      // copy first.
      ssize_t n = ::read(go_pipe[0], &c, 1);  // returns when the parent closes its end
      ::_exit(n == 0 ? 0 : 1);
    }
    ::close(go_pipe[0]);
    go_ = Fd(go_pipe[1]);
  }
  ~Idle_Clients() {
    // Closing the pipe lets a child that has made its connections end by itself. The kill covers
    // one still connecting, and waitpid reaps it so that no zombie is left.
    go_.reset();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  Fd go_;
};

}  // namespace

TEST(ProactorStream, TenThousandIdleConnectionsDoNotHoldUpAnActiveOne) {
  constexpr int idle = 10000;
  if (!looptest::raise_descriptor_limit(idle + 200)) GTEST_SKIP() << "descriptor limit below " << idle + 200;
  Proactor p;
  Collecting_Acceptor<Idle_Session> idle_acceptor;
  ASSERT_EQ(idle_acceptor.open(ACE_INET_Addr(static_cast<u_short>(0), "127.0.0.1"), 0, false, 4096, 1, &p), 0);
  ACE_INET_Addr bound;
  {
    // The acceptor was opened on port 0, so the kernel chose the port and it has to be asked for
    // before the clients can connect.
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(idle_acceptor.get_handle(), reinterpret_cast<sockaddr*>(&a), &len);
    bound.set_addr(&a, sizeof a);
  }
  Idle_Clients clients(bound.get_port_number(), idle);
  ASSERT_TRUE(clients.started());
  bool connected = run_until(p, [&] { return idle_acceptor.sessions.size() == std::size_t{idle}; });
  ASSERT_TRUE(connected) << idle_acceptor.sessions.size();

  // Every idle session holds a pending read; now one more connection exchanges data.
  Collecting_Acceptor<Echo_Session> echo_acceptor;
  looptest::Listener probe;  // just for a free port number
  ACE_INET_Addr echo_address(probe.port, "127.0.0.1");
  probe.fd.reset();
  ASSERT_EQ(echo_acceptor.open(echo_address, 0, false, 5, 1, &p), 0);
  Fd active = looptest::connect_to(probe.port);
  ASSERT_GE(active.get(), 0);
  std::atomic<int> round_trips{0};
  // The blocking peer talks from its own thread while this one runs the loop. With run_until's
  // default limit of 10 seconds, the 1000 round trips may take 10 ms each on average.
  std::thread talker([&] {
    std::string msg = pattern(100);
    for (int i = 0; i < 1000; ++i) {
      looptest::send_all(active.get(), msg);
      if (looptest::recv_exact(active.get(), msg.size()) != msg) return;
      ++round_trips;
    }
  });
  bool talked = run_until(p, [&] { return round_trips == 1000; });
  if (!talked) active.reset();  // lets the talker end
  talker.join();
  EXPECT_TRUE(talked) << round_trips;

  // With nothing to do, ten thousand pending reads cost no processor time.
  double before = looptest::cpu_seconds();
  // The talker has been joined and the clients are another process, so the time measured is in
  // essence that of the loop: under 0.1 s of processor time in 0.3 s of waiting.
  run_for(p, 300);
  EXPECT_LT(looptest::cpu_seconds() - before, 0.1);
  for (auto& s : idle_acceptor.sessions) EXPECT_TRUE(s->reads.empty());
}
