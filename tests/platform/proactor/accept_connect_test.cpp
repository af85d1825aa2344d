// Accepting and connecting: addresses, validation, the number of accepts, running out of
// descriptors, refused and timed-out connects.
#include "loopback.h"
#include "session.h"

#include "platform/proactor/asynch_acceptor.h"
#include "platform/proactor/asynch_connect.h"
#include "platform/proactor/proactor.h"
#include "tests/support/loopback_sockets.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

using looptest::Fd;
using looptest::Recording_Session;
using looptest::run_for;
using looptest::run_until;
using proactor::Proactor;

namespace {

// Notes what it is handed. got_addresses tells a call that never came from one that passed an
// empty address.
class Addressed_Session : public Recording_Session {
 public:
  void addresses(const ACE_INET_Addr& r, const ACE_INET_Addr& l) override {
    remote = r;
    local = l;
    got_addresses = true;
  }
  void open(ACE_HANDLE h, ACE_Message_Block& mb) override {
    opened_with = h;
    Recording_Session::open(h, mb);
  }
  ACE_INET_Addr remote, local;
  bool got_addresses = false;
  ACE_HANDLE opened_with = ACE_INVALID_HANDLE;
};

// Owns its sessions: make_handler gives out a bare pointer to one held by the vector, so deleting
// it elsewhere would free it twice. Growth of the vector moves the unique_ptrs, not the sessions,
// so earlier pointers stay valid.
class Test_Acceptor : public proactor::Asynch_Acceptor<Addressed_Session> {
 public:
  std::vector<std::unique_ptr<Addressed_Session>> sessions;
  std::function<int(const ACE_INET_Addr&)> validator;
  int validations = 0;

  int validate_connection(const proactor::Accept_Result&, const ACE_INET_Addr& remote,
                          const ACE_INET_Addr&) override {
    // Counted before the verdict, so refusals are in the number too; without a validator everyone
    // is admitted.
    ++validations;
    return validator ? validator(remote) : 0;
  }
  unsigned short port() const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(get_handle(), reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
  }

 protected:
  Addressed_Session* make_handler() override {
    sessions.push_back(std::make_unique<Addressed_Session>());
    return sessions.back().get();
  }
};

// Port 0 has the system pick a free port, so test runs don't collide; port() reads back the one
// chosen.
const ACE_INET_Addr any_loopback(static_cast<u_short>(0), "127.0.0.1");

// A client's local port is what the accepting side sees as the remote port, which lets a test tell
// its clients apart.
unsigned short local_port_of(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// Whether the peer closed fd (orderly or by reset) within a short while.
bool closed_by_peer(int fd) {
  // Bounds the recv below at two seconds: if the peer stays connected and silent, it fails with
  // EAGAIN and the answer is false.
  timeval tv{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char c;
  ssize_t n = ::recv(fd, &c, 1, 0);
  // 0 is an orderly close, and an error such as ECONNRESET counts as closed too; a received byte
  // gives false.
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

}  // namespace

TEST(ProactorAcceptor, OpensOneHandlerPerConnectionWithItsAddresses) {
  Proactor p;
  Test_Acceptor acceptor;
  // The true asks for the addresses to be passed to each session; the false after the proactor
  // leaves validation out, hence the count of 0 at the end.
  ASSERT_EQ(acceptor.open(any_loopback, 0, true, 5, 1, &p, false, 1, 5), 0);
  std::vector<Fd> clients;
  for (int i = 0; i < 3; ++i) clients.push_back(looptest::connect_to(acceptor.port()));
  ASSERT_TRUE(run_until(p, [&] { return acceptor.sessions.size() == 3; }));
  for (std::size_t i = 0; i < 3; ++i) {
    const Addressed_Session& s = *acceptor.sessions[i];
    EXPECT_TRUE(s.got_addresses);
    EXPECT_EQ(s.remote.get_port_number(), local_port_of(clients[i].get()));
    EXPECT_EQ(s.local.get_port_number(), acceptor.port());
    EXPECT_EQ(s.opened_with, s.handle());
    EXPECT_EQ(s.proactor(), &p);
  }
  EXPECT_EQ(acceptor.validations, 0);
}

TEST(ProactorAcceptor, RefusedConnectionsAreClosedAndGetNoHandler) {
  Proactor p;
  Test_Acceptor acceptor;
  ASSERT_EQ(acceptor.open(any_loopback, 0, false, 5, 1, &p, true), 0);
  Fd refused = looptest::connect_to(acceptor.port());
  unsigned short refused_port = local_port_of(refused.get());
  // The refused client is already connected, but only in the kernel's queue. Its validation waits
  // for the loop to turn in run_until, so the validator can still be set here, once the port to
  // refuse is known.
  acceptor.validator = [&](const ACE_INET_Addr& remote) { return remote.get_port_number() == refused_port ? -1 : 0; };
  Fd admitted = looptest::connect_to(acceptor.port());
  ASSERT_TRUE(run_until(p, [&] { return acceptor.validations == 2; }));
  EXPECT_TRUE(closed_by_peer(refused.get()));
  ASSERT_EQ(acceptor.sessions.size(), 1u);
  EXPECT_EQ(acceptor.sessions[0]->remote.get_port_number(), 0);  // addresses not passed
  EXPECT_FALSE(acceptor.sessions[0]->got_addresses);
}

TEST(ProactorAcceptor, WithoutReissueOnlyTheInitialAcceptsAreTaken) {
  Proactor p;
  Test_Acceptor acceptor;
  ASSERT_EQ(acceptor.open(any_loopback, 0, false, 5, 1, &p, false, 0, 2), 0);
  std::vector<Fd> clients;
  for (int i = 0; i < 4; ++i) clients.push_back(looptest::connect_to(acceptor.port()));
  ASSERT_TRUE(run_until(p, [&] { return acceptor.sessions.size() == 2; }));
  // run_until stops at the second session, so these further 50 ms give a wrong third accept the
  // time to show.
  run_for(p, 50);
  EXPECT_EQ(acceptor.sessions.size(), 2u);
}

TEST(ProactorAcceptor, OpenFailsOnAnAddressInUse) {
  Proactor p;
  looptest::Listener taken;
  Test_Acceptor acceptor;
  EXPECT_EQ(acceptor.open(taken.address(), 0, false, 5, 0, &p), -1);
  // open must return with errno still that of the failed bind; any cleanup on its way out must not
  // overwrite it.
  EXPECT_EQ(errno, EADDRINUSE);
}

TEST(ProactorAcceptor, RunningOutOfDescriptorsPausesAcceptingWithoutSpinning) {
  Proactor p;
  Test_Acceptor acceptor;
  ASSERT_EQ(acceptor.open(any_loopback, 0, false, 16, 1, &p), 0);
  std::vector<Fd> clients;
  for (int i = 0; i < 3; ++i) clients.push_back(looptest::connect_to(acceptor.port()));
  // The first turns, and a first warning, run with descriptors to spare: the sanitizer runtimes
  // look up each type once, and need descriptors for it.
  ASSERT_TRUE(run_until(p, [&] { return acceptor.sessions.size() == 3; }));
  acceptor.note_starved(EMFILE);
  acceptor.note_fed();
  // These connect before the descriptors are used up, since each client needs one itself, and stay
  // queued because the loop isn't running.
  for (int i = 0; i < 3; ++i) clients.push_back(looptest::connect_to(acceptor.port()));

  // Use up every descriptor below a lowered limit, so that accept meets EMFILE.
  rlimit saved{};
  ::getrlimit(RLIMIT_NOFILE, &saved);
  // F_DUPFD from 0 returns the lowest free descriptor, which is given back at once.
  int probe = ::fcntl(0, F_DUPFD, 0);
  ::close(probe);
  rlimit low = saved;
  // Keeps the filling loop short: with 20 as the lowest free descriptor the limit is 84, so at
  // most 64 duplicates (20 to 83) fit.
  low.rlim_cur = static_cast<rlim_t>(probe) + 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<Fd> hog;
  for (;;) {
    int fd = ::fcntl(0, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) break;
    hog.emplace_back(fd);
  }
  ASSERT_EQ(errno, EMFILE);

  // Processor time, not elapsed time: a loop that kept retrying accept would burn close to the
  // whole 0.3 s, while one that waits stays well under 0.1 s.
  double before = looptest::cpu_seconds();
  run_for(p, 300);
  double used = looptest::cpu_seconds() - before;
  EXPECT_LT(used, 0.1) << "the loop spun on the pending connections";
  EXPECT_EQ(acceptor.sessions.size(), 3u);

  // With descriptors free again the three queued clients must be accepted without any new connect
  // to wake the acceptor: 3 + 3 = 6.
  hog.clear();
  ::setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_TRUE(run_until(p, [&] { return acceptor.sessions.size() == 6; }));
}

namespace {

class Test_Connector : public proactor::Asynch_Connector<Addressed_Session> {
 public:
  std::vector<std::unique_ptr<Addressed_Session>> sessions;
  std::vector<std::pair<bool, int>> validated;  // (success, error) of each completed connect

  int validate_connection(const proactor::Connect_Result& r, const ACE_INET_Addr&, const ACE_INET_Addr&) override {
    // Runs for failed connects as well, so the test can wait on this list whatever the outcome.
    // Returning 0 doesn't turn a failure into a session.
    validated.emplace_back(r.success(), r.error());
    return 0;
  }

 protected:
  Addressed_Session* make_handler() override {
    sessions.push_back(std::make_unique<Addressed_Session>());
    return sessions.back().get();
  }
};

}  // namespace

TEST(ProactorConnector, CompletesOnceWithTheConnectOutcome) {
  enum class Target { listening, closed_port, silent_with_timeout, silent_cancelled };
  struct Case {
    const char* name;
    Target target;
    bool succeeds;
    int error;
  };
  const Case cases[] = {
      {"listening peer", Target::listening, true, 0},
      {"closed port", Target::closed_port, false, ECONNREFUSED},
      {"peer that never answers, with a time-out", Target::silent_with_timeout, false, ETIMEDOUT},
      {"peer that never answers, cancelled", Target::silent_cancelled, false, ECANCELED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Proactor p;
    looptest::Listener listening;
    kxtest::Full_Listener silent;
    unsigned short port = c.target == Target::listening     ? listening.port
                          : c.target == Target::closed_port ? kxtest::closed_port()
                                                            : silent.port;
    Test_Connector connector;
    ASSERT_EQ(connector.open(true, &p, true), 0);
    int act = 7;
    // 200000 microseconds, or 0.2 s. Zero sets no limit, so that in the cancelled case only
    // cancel() ends the connect and the error is ECANCELED, not ETIMEDOUT.
    ACE_Time_Value timeout = c.target == Target::silent_with_timeout ? ACE_Time_Value(0, 200000) : ACE_Time_Value::zero;
    ASSERT_EQ(connector.connect(ACE_INET_Addr(port, "127.0.0.1"), ACE_INET_Addr(), 1, &act, timeout), 0);
    if (c.target == Target::silent_cancelled) {
      // Shows that the connect is still pending, or cancel() would have nothing to end.
      run_for(p, 50);
      ASSERT_TRUE(connector.validated.empty());
      connector.cancel();
    }
    ASSERT_TRUE(run_until(p, [&] { return !connector.validated.empty(); }));
    // Turns the loop on after the first completion, so that a second one for the same connect
    // would be caught.
    run_for(p, 50);
    ASSERT_EQ(connector.validated.size(), 1u);
    EXPECT_EQ(connector.validated[0].first, c.succeeds);
    EXPECT_EQ(connector.validated[0].second, c.error);
    ASSERT_EQ(connector.sessions.size(), c.succeeds ? 1u : 0u);
    if (c.succeeds) {
      Addressed_Session& s = *connector.sessions[0];
      EXPECT_EQ(s.remote.get_port_number(), port);
      Fd server_side = listening.accept();
      // The session's local port is checked against the peer port that the accepted socket
      // reports, a source independent of the connector.
      EXPECT_EQ(s.local.get_port_number(), [&] {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        ::getpeername(server_side.get(), reinterpret_cast<sockaddr*>(&a), &len);
        return ntohs(a.sin_port);
      }());
      // The new socket works with the streams.
      looptest::send_all(server_side.get(), "hello");
      ASSERT_EQ(s.read(5), 0);
      ASSERT_TRUE(run_until(p, [&] { return s.reads.size() == 1; }));
      EXPECT_EQ(s.reads[0].data, "hello");
    }
  }
}
