/*
 * Keeps sessions, acceptor and cache on a loop thread while the test body runs on its own, and
 * carries work across by posting a completion and blocking until it has run. SetUp makes the files
 * and the cache, start opens the acceptor and notes its port, and connect uses that port, so start
 * must come before connect. The waiting helpers poll session state over the same route. Because
 * Loop_Thread::call blocks, calling it from the loop thread would deadlock.
 */
#include "tests/conveyor/p2p_session/session_fixture.h"

#include "tests/support/wait_for.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fstream>
#include <random>

namespace {

// Borrows the function and the promise by reference, since Loop_Thread::call keeps both in place
// while it waits.
class Call final : public proactor::Completion {
 public:
  Call(const std::function<void()>& f, std::promise<void>& done) : f_(f), done_(done) {}
  void complete() override {
    f_();
    // Set only after the function has run, so the waiting thread sees all its effects.
    done_.set_value();
  }

 private:
  const std::function<void()>& f_;
  std::promise<void>& done_;
};

}  // namespace

const std::string Session_Test::gcid_a(20, '\xA1');
const std::string Session_Test::gcid_b(20, '\xB2');

// The thread uses proactor_ at once, so proactor_ must stay declared before thread_.
Loop_Thread::Loop_Thread() : thread_([this] { proactor_.run_event_loop(); }) {}

Loop_Thread::~Loop_Thread() {
  // Without ending the loop first, the join would wait forever.
  proactor_.end_event_loop();
  thread_.join();
}

void Loop_Thread::call(const std::function<void()>& f) {
  std::promise<void> done;
  proactor_.post_completion(std::make_unique<Call>(f, done));
  done.get_future().wait();
}

void write_random_file(const std::string& path, std::uint64_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(gen());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void Session_Test::SetUp() {
  write_random_file(path_a(), 300000, 1);
  write_random_file(path_b(), 1000, 2);
  loop_.call([&] {
    cache_ = std::make_unique<Fixture_Block_Cache>(loop_.proactor());
    cache_->add_file(gcid_a, 300000, path_a());
    cache_->add_file(gcid_b, 1000, path_b());
  });
}

void Session_Test::TearDown() {
  loop_.call([&] {
    // The acceptor owns the sessions, and these hold a reference to the cache, so they must go
    // first.
    acceptor_.reset();
    cache_.reset();
  });
}

void Session_Test::start() {
  loop_.call([&] {
    // The configuration is copied here; a change to config_ made later reaches only sessions of
    // the next start().
    acceptor_ = std::make_unique<Session_Acceptor>(*cache_, config_, window_);
    // Port 0 lets the system pick a free port, which getsockname then reports in network byte
    // order.
    ACE_INET_Addr any(static_cast<u_short>(0), "127.0.0.1");
    ASSERT_EQ(acceptor_->open(any, 0, false, 5, 1, &loop_.proactor()), 0);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(acceptor_->get_handle(), reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  });
}

std::unique_ptr<p2ppeer::Peer> Session_Test::connect(bool handshake, int receive_buffer, const std::string& gcid,
                                                     std::uint64_t size) {
  auto peer = std::make_unique<p2ppeer::Peer>();
  EXPECT_TRUE(peer->connect(port_, "127.0.0.1", receive_buffer));
  if (handshake) {
    peer->send(p2ppeer::handshake_command(gcid, size));
    auto r = peer->read_response();
    EXPECT_TRUE(r && r->header.type == p2ppeer::handshake_resp && r->result == 0);
  }
  return peer;
}

bool Session_Test::wait_on_loop(const std::function<bool()>& condition) {
  return kxtest::wait_for([&] {
    bool held = false;
    loop_.call([&] { held = condition(); });
    return held;
  });
}

Session_Stat_Record Session_Test::closed_record(std::size_t n) {
  Session_Stat_Record record;
  // The size is checked first because the n-th connection may not have been accepted yet.
  EXPECT_TRUE(wait_on_loop([&] { return acceptor_->sessions.size() > n && acceptor_->sessions[n]->closed(); }));
  loop_.call([&] { record = acceptor_->sessions[n]->lifetime_record(); });
  return record;
}
