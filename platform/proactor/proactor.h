// The project's event loop in the proactor style, over epoll.
//
// Contract (what completes when, on which thread, exactly once):
// - Operations (stream read and write, accept, connect, datagram write, file read) are started
//   on the loop thread, or on the thread that will run the loop before it runs. A start that
//   returns 0 is followed by exactly one completion; a start that returns -1 (errno set) by none.
// - Every completion, timer expiry and posted result is delivered on the loop thread, from
//   run_event_loop, never from inside the call that started it.
// - cancel() on an operation object ends its outstanding operations: each still completes, once,
//   with ECANCELED. The peer closing or resetting a connection completes what is outstanding
//   (a read with 0 bytes, a write with the error). Close a socket only after cancelling or
//   destroying the streams on it; the objects are destroyed cancelling.
// - Operations are kept by the operation object that started them, never by descriptor number:
//   a number closed and reused at once reaches the new owner only.
// - Nothing is delivered to a handler that has been destroyed (its operations and timers are
//   dropped then).
// - A stream read completes with at most the bytes asked for and never reads ahead. A stream
//   write sends the message-block chain gathered (writev) and completes when all of it is sent
//   or the connection fails.
// - Timers: one-shot, repeating and zero-delay (the next turn of the loop). A cancelled timer
//   never fires. Timers, operations and posts may be started before the loop runs.
// - end_event_loop works from any thread and from a signal handler; requested before the loop
//   runs, it makes run_event_loop return at once. post_completion works from any thread.
// - The proactor outlives every operation object, handler and timer that uses it.
// - Idle connections cost nothing (edge-triggered epoll); accept survives EMFILE/ENFILE by
//   pausing, without spinning; writes never raise SIGPIPE; file reads run on a small reader
//   pool and complete on the loop thread.
#pragma once

#include "platform/logging/log.h"
#include "platform/proactor/completion.h"
#include "platform/proactor/descriptor.h"
#include "platform/proactor/epoll_backend.h"
#include "platform/proactor/handler.h"
#include "platform/proactor/timer_queue.h"

#include <ace/Time_Value.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace proactor {

class File_Reader_Pool;

class Proactor {
 public:
  Proactor();
  ~Proactor();
  Proactor(const Proactor&) = delete;
  Proactor& operator=(const Proactor&) = delete;

  // The process-wide proactor, made on first use and never destroyed.
  static Proactor* instance();

  // Runs until end_event_loop; 0, or -1 when waiting for events fails (or epoll could not be
  // set up: no descriptors were left when the proactor was made).
  int run_event_loop();
  // Runs until end_event_loop or until max_wait has passed; max_wait keeps the time left.
  int run_event_loop(ACE_Time_Value& max_wait);
  // From any thread or a signal handler. The loop stays ended until reset_event_loop.
  int end_event_loop();
  int reset_event_loop();
  bool event_loop_done() const { return done_.load(std::memory_order_acquire); }

  // Loop thread only. handle_time_out(now, act) after delay, then every interval when it is
  // not zero. Returns the timer id (>= 0); ids are never reused.
  long schedule_timer(Handler& handler, const void* act, const ACE_Time_Value& delay,
                      const ACE_Time_Value& interval = ACE_Time_Value::zero);
  long schedule_repeating_timer(Handler& handler, const void* act, const ACE_Time_Value& interval);
  // 1 when the timer was scheduled (it will not fire), 0 when it was not; act gets its act.
  int cancel_timer(long timer_id, const void** act = nullptr);
  // Cancels every timer of handler; returns how many.
  int cancel_timer(Handler& handler);

  // From any thread: completion->complete() runs on the loop thread, then it is destroyed.
  int post_completion(std::unique_ptr<Completion> completion);

  // --- Used by the operation classes of this layer (loop thread only). ---
  // Registers fd (or joins its registration); nullptr with errno on failure.
  Descriptor* attach(int fd);
  void detach(Descriptor* descriptor);
  // Queues op on the descriptor and tries it at once if the descriptor is ready; the loop has it
  // from here on. -1 with errno, and op stays the caller's, when the descriptor's number has been
  // closed and reused.
  int start(Descriptor* descriptor, Io_Op& op, bool write_side);
  // An outstanding kept operation whose keeper goes: a copy of it waits for delivery in its place.
  void move_out(Io_Op& kept);
  // Ends owner's queued operations on the descriptor with error.
  void cancel(Descriptor* descriptor, const void* owner, int error);
  // Ends one queued operation with error; false when it is not queued there.
  bool cancel(Descriptor* descriptor, Io_Op* op, int error);
  // Delivers completion on this turn of the loop (or the first turn, before the loop runs).
  void deliver(std::unique_ptr<Completion> completion);
  long schedule_internal(Timer_Queue::Clock::duration delay, Timer_Queue::Callback callback);
  void cancel_internal(long timer_id);
  File_Reader_Pool& file_readers();

 private:
  KX_CLASS_LOGGER("Proactor")
  int turn(int limit_ms);  // one wait, its I/O, due timers, posts and dispatch; -1 on failure
  void begin_pass() { ++pass_; }
  void serve_deferred();  // a pass for each descriptor deferred before (there are some)
  void service(Descriptor* d);
  void service_side(Descriptor* d, Op_Queue& queue, bool& ready) {
    if (ready && !queue.empty()) serve_queue(d, queue, ready);
  }
  void serve_queue(Descriptor* d, Op_Queue& queue, bool& ready);  // ready, not empty
  // The rare turns of service_side, kept out of its way: the first operation's handler is gone;
  // d ran out of a resource and rests.
  [[gnu::noinline]] void drop_front(Op_Queue& queue);
  [[gnu::noinline]] void pause(Descriptor* d);
  [[gnu::noinline]] void defer(Descriptor* d);  // to the next turn
  void release(Descriptor* d);
  // The descriptor an epoll key names, or none when that registration has ended.
  Descriptor* registered(std::uint64_t key) const;
  void fail_all(Descriptor* d, int error);
  void take_posted();
  void dispatch(int limit);  // delivers up to limit ready completions, oldest first, and those they cause

  Epoll_Backend backend_;                        // epoll set and wake-up eventfd
  Timer_Queue timers_;                           // user and internal timers
  struct Slot {
    Descriptor* descriptor = nullptr;
    std::uint32_t generation = 0;  // kept here so that a stale event is told without loading the descriptor
  };
  Descriptor_Pool descriptor_pool_;              // where the descriptors live
  std::vector<Slot> descriptors_;                // registered descriptors by number
  std::uint32_t next_generation_ = 1;            // for telling registrations apart
  Completion_List ready_;                        // completions to deliver, in order (owned)
  std::uint32_t pass_ = 0;                       // counts passes, for the attempts of each descriptor
  std::vector<std::uint64_t> deferred_;          // keys of descriptors to serve next turn
  std::vector<std::uint64_t> due_;               // those being served this turn
  std::mutex posted_lock_;                       // guards posted_
  Completion_List posted_;                       // from other threads, delivered next turn (owned)
  std::atomic<bool> done_{false};                // end_event_loop was called
  static_assert(std::atomic<bool>::is_always_lock_free, "end_event_loop must be async-signal-safe");
  std::unique_ptr<File_Reader_Pool> readers_;    // made on the first file read
  std::vector<epoll_event> events_;              // epoll_wait's result buffer
};

}  // namespace proactor
