// Worker-thread base of the publish service: a body `run`, a stop event the body polls, a
// running flag and a started flag.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>

#include <pthread.h>

class KXIQueueInfo;

// A thread cannot be ended safely from outside, so ending one is a request: `stop` (or
// `terminate`, which also clears the running flag) signals the stop event, and the body leaves
// its loop when `wait_for_stop` reports it. The body must therefore wait with `wait_for_stop`
// where it would sleep, and poll it between long steps.
//
// An object whose thread still runs is never destroyed: before destroying it, the owner ends it
// with `terminate` and gets true (the destructor asserts that no thread of the object runs).
class KXThread {
 public:
  // How long `terminate` waits for the body to notice its stop request, by default.
  static constexpr uint32_t default_terminate_wait_ms = 5000;

  // stack_size in bytes; 0 (or a negative value) takes the system default.
  explicit KXThread(int32_t stack_size = 0);
  virtual ~KXThread();
  KXThread(const KXThread&) = delete;
  KXThread& operator=(const KXThread&) = delete;

  // Starts a thread running `run` on this object. Without force, an object whose thread is
  // started is left alone (false). Every start makes the stop event unsignalled again; a forced
  // start on a started object adds a second thread, and the first keeps running. False, with a
  // logged cause, when the thread cannot be created.
  bool start(bool force = false);

  // Signals the stop event; it neither waits nor ends the thread.
  void stop();

  // Waits up to timeout_ms (0 only polls) for the stop event: true when it is signalled (it
  // stays signalled until the next start). On an object never started there is nothing to wait
  // on: that is logged and reported as a stop, so that such a body ends.
  bool wait_for_stop(uint32_t timeout_ms);

  // Ends the object's threads as far as Linux allows: clears the running flag, signals the stop
  // event and waits up to wait_ms for every thread of the object to leave its body, then joins
  // them. False (logged) when a thread still runs after that: the object must then not be
  // destroyed.
  bool terminate(uint32_t wait_ms = default_terminate_wait_ms);

  // The running flag: set by the owner before `start`; cleared by `terminate`. Bodies may read
  // it as a second way of learning that they are to end.
  void set_running(bool running) { running_.store(running); }
  bool is_running() const { return running_.load(); }

  // Set by `start`, cleared by the thread itself when `run` returns.
  bool is_started() const { return started_.load(); }

  // Capacity and size of the queue the thread reports, 0 when it reports none.
  virtual int32_t queue_capacity() const;
  virtual int32_t queue_size() const;

 protected:
  // The thread's body. An exception that leaves it is logged and ends this thread only.
  virtual void run() = 0;

  // The queue whose figures `queue_capacity` and `queue_size` report; not owned.
  void set_queue_info(KXIQueueInfo* info) { queue_info_ = info; }

 private:
  struct Worker {
    pthread_t handle{};
    bool body_done = false;  // `run` has returned; guarded by mutex_
    bool finished = false;   // set by the thread as its last step; guarded by mutex_
  };
  struct Start_Args {
    KXThread* self;
    Worker* worker;
  };

  static void* thread_proc(void* arg);
  void body(Worker& worker);
  bool all_finished_locked() const;
  void reap_finished_locked();

  int32_t stack_size_;
  KXIQueueInfo* queue_info_ = nullptr;
  std::atomic<bool> started_{false};
  std::atomic<bool> running_{false};

  std::mutex mutex_;                // guards the fields below
  std::condition_variable changed_; // the stop event or a worker's end
  bool stop_signalled_ = false;     // the stop event (manual reset: stays set until the next start)
  bool has_stop_event_ = false;     // false until the first start
  std::list<Worker> workers_;       // threads not joined yet (stable addresses)
};
