// An event loop running on a thread of its own, as the service thread runs it, and a way for a
// test to run code on that thread and learn whether the loop got to it in time.
#pragma once

#include "platform/proactor/completion.h"
#include "platform/proactor/proactor.h"

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace stats_test {

class Loop_Thread {
 public:
  Loop_Thread() : thread_([this] { proactor_.run_event_loop(); }) {}
  ~Loop_Thread() {
    proactor_.end_event_loop();
    thread_.join();
  }
  Loop_Thread(const Loop_Thread&) = delete;
  Loop_Thread& operator=(const Loop_Thread&) = delete;

  proactor::Proactor& proactor() { return proactor_; }

  // Runs fn on the loop thread and waits for it. False when the loop did not run it within the
  // time-out: the loop is blocked.
  bool call(std::function<void()> fn, std::chrono::seconds timeout = std::chrono::seconds(20)) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    proactor_.post_completion(std::make_unique<Call>(std::move(fn), done));
    return finished.wait_for(timeout) == std::future_status::ready;
  }

  // Polls `condition` on the loop thread until it holds; false after the time-out.
  bool wait_until(const std::function<bool()>& condition, std::chrono::seconds timeout = std::chrono::seconds(60)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      bool holds = false;
      if (!call([&] { holds = condition(); })) return false;
      if (holds) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

 private:
  class Call : public proactor::Completion {
   public:
    Call(std::function<void()> fn, std::shared_ptr<std::promise<void>> done) : fn_(std::move(fn)), done_(std::move(done)) {}
    void complete() override {
      fn_();
      done_->set_value();
    }

   private:
    std::function<void()> fn_;
    std::shared_ptr<std::promise<void>> done_;
  };

  proactor::Proactor proactor_;
  std::thread thread_;
};

}  // namespace stats_test
