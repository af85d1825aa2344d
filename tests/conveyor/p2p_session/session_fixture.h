// Sessions on a real connection: a loop thread, an acceptor on 127.0.0.1 that makes one
// session per connection, a fixture cache over generated files, and the test peer.
#pragma once

#include "conveyor/p2p/session/p2p_session_handler.h"
#include "platform/proactor/asynch_acceptor.h"
#include "platform/proactor/completion.h"
#include "platform/proactor/proactor.h"
#include "tests/conveyor/p2p_session/fixture_block_cache.h"
#include "tests/peers/p2p/p2p_peer.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

// The event loop on a thread of its own; work for it goes through call().
class Loop_Thread {
 public:
  Loop_Thread();
  ~Loop_Thread();
  proactor::Proactor& proactor() { return proactor_; }
  // Runs f on the loop thread and waits for it.
  void call(const std::function<void()>& f);

 private:
  proactor::Proactor proactor_;
  std::thread thread_;
};

class Session_Acceptor : public proactor::Acceptor_Base {
 public:
  Session_Acceptor(Block_Cache& cache, P2P_Session_Handler::Config config, Upload_Window& window)
      : cache_(cache), config_(std::move(config)), window_(window) {}
  std::vector<std::unique_ptr<P2P_Session_Handler>> sessions;

 protected:
  proactor::Service_Handler* make_service_handler() override {
    sessions.push_back(std::make_unique<P2P_Session_Handler>(cache_, config_, window_));
    return sessions.back().get();
  }

 private:
  Block_Cache& cache_;
  P2P_Session_Handler::Config config_;
  Upload_Window& window_;
};

class Session_Test : public ::testing::Test {
 protected:
  static const std::string gcid_a;  // 300000 bytes: several cache blocks
  static const std::string gcid_b;  // 1000 bytes

  void SetUp() override;
  void TearDown() override;
  // Starts the acceptor with this configuration (tests change it before).
  void start();
  // A connected peer; with a handshake for file A (or another) when asked.
  std::unique_ptr<p2ppeer::Peer> connect(bool handshake = false, int receive_buffer = 0,
                                         const std::string& gcid = gcid_a, std::uint64_t size = 300000);
  // The lifetime record of the n-th session, once it has closed.
  Session_Stat_Record closed_record(std::size_t n = 0);
  // Whatever of the n-th session, read on the loop thread.
  template <class T>
  T on_session(std::size_t n, const std::function<T(P2P_Session_Handler&)>& f) {
    T value{};
    loop_.call([&] { value = f(*acceptor_->sessions.at(n)); });
    return value;
  }
  bool wait_on_loop(const std::function<bool()>& condition);

  std::string path_a() const { return dir_.file("a.bin"); }
  std::string path_b() const { return dir_.file("b.bin"); }

  kxtest::Temp_Dir dir_{"p2p-session"};
  Loop_Thread loop_;
  std::unique_ptr<Fixture_Block_Cache> cache_;
  std::atomic<std::uint32_t> tick_{1000};
  Upload_Window window_{[this] { return tick_.load(); }};
  P2P_Session_Handler::Config config_;
  std::unique_ptr<Session_Acceptor> acceptor_;
  std::uint16_t port_ = 0;
};

// Writes `size` seeded pseudo-random bytes.
void write_random_file(const std::string& path, std::uint64_t size, unsigned seed);
