// A host lookup that hangs, as one does while the name server does not answer, until the test
// opens its gate; then it answers with the given address, or fails. So that no test hangs for
// ever, the gate opens by itself after a minute. The lookups run on the resolver's threads; their
// shared state outlives the test object, so a thread still waiting when the test ends is safe.
#pragma once

#include "platform/proactor/host_resolver.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace kxtest {

class Blocking_Lookup {
 public:
  // answer_ip empty: the lookup fails with EADDRNOTAVAIL.
  explicit Blocking_Lookup(std::string answer_ip = "") : state_(std::make_shared<State>()) {
    state_->answer_ip = std::move(answer_ip);
  }
  ~Blocking_Lookup() { open(); }
  Blocking_Lookup(const Blocking_Lookup&) = delete;
  Blocking_Lookup& operator=(const Blocking_Lookup&) = delete;

  proactor::Host_Resolver::Lookup lookup() const {
    std::shared_ptr<State> state = state_;
    return [state](const std::string& host, ACE_INET_Addr& address) {
      std::unique_lock<std::mutex> lock(state->lock);
      ++state->started;
      state->changed.notify_all();
      state->changed.wait_for(lock, std::chrono::minutes(1), [&] { return state->open; });
      state->hosts += host + ";";
      ++state->finished;
      state->changed.notify_all();
      if (state->answer_ip.empty()) return EADDRNOTAVAIL;
      return address.set(static_cast<u_short>(0), state->answer_ip.c_str(), 1, AF_INET) == 0 ? 0 : EADDRNOTAVAIL;
    };
  }

  // Lets every waiting and later lookup through.
  void open() {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->open = true;
    state_->changed.notify_all();
  }
  int started() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->started;
  }
  int finished() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->finished;
  }
  // The names looked up so far, each followed by ';'.
  std::string hosts() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->hosts;
  }
  // False when fewer than n lookups have begun (ended) within the time.
  bool wait_started(int n, std::chrono::seconds limit = std::chrono::seconds(30)) const {
    std::unique_lock<std::mutex> lock(state_->lock);
    return state_->changed.wait_for(lock, limit, [&] { return state_->started >= n; });
  }
  bool wait_finished(int n, std::chrono::seconds limit = std::chrono::seconds(30)) const {
    std::unique_lock<std::mutex> lock(state_->lock);
    return state_->changed.wait_for(lock, limit, [&] { return state_->finished >= n; });
  }

 private:
  struct State {
    mutable std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    int started = 0;
    int finished = 0;
    std::string hosts;
    std::string answer_ip;
  };
  std::shared_ptr<State> state_;
};

}  // namespace kxtest
