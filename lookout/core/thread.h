// thread: base of the console's worker threads (command worker, publish-path recount,
// publish-progress poller). One object runs one thread at a time, and may run another after
// the previous one has ended. Stopping is cooperative: `run` waits on (or tests) the stop
// event; `stop` signals it and waits for the end. A stop also cuts the socket that the thread
// has attached to `socket_cut` (the command worker's requests to the publish service), so that
// a peer that does not answer cannot hold the stop for the request's time-outs.
#pragma once

#include "common/socket_cut.h"
#include "lookout/core/manual_reset_event.h"
#include "platform/logging/log.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

class thread {
 public:
  KX_CLASS_LOGGER("thread")

  thread() = default;
  // Stops and joins a thread that still runs. A subclass whose `run` uses its own members
  // calls `stop` in its own destructor, before those members go.
  virtual ~thread();
  thread(const thread&) = delete;
  thread& operator=(const thread&) = delete;

  // Starts a thread running `run`. Throws std::logic_error "last thread not stopped, now
  // startanother thread at one thread obj" while the previous thread runs. False (logged, and
  // is_finished true) when the system cannot create a thread.
  bool start();
  // Signals the stop event; throws std::logic_error "try to stop a unstart thread" before any
  // start. The thread itself may call it.
  void signal_stop();
  // Signals and waits for the thread's end; nothing on an object never started.
  virtual void stop();
  // True when no thread was started or the last one has ended.
  bool is_finished() const { return finished_.load(std::memory_order_acquire); }

 protected:
  virtual void run() = 0;

  // Waits for the stop event up to `timeout`; true when it is signalled.
  bool wait_stop(std::chrono::milliseconds timeout) { return stop_event_.wait_for(timeout); }
  bool stop_requested() const { return stop_event_.is_set(); }
  // Cut when the thread is asked to stop; reset by each start.
  Socket_Cut& socket_cut() { return socket_cut_; }

 private:
  void thread_proc();
  void join();
  void request_stop();

  Manual_Reset_Event stop_event_;
  Socket_Cut socket_cut_;
  std::mutex owner_lock_;  // start, stop and join may come from the owner and a destructor
  std::thread thread_;
  std::atomic<bool> started_{false};
  std::atomic<bool> finished_{true};
};
