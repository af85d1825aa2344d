// Database: one SQLite connection with a worker thread of its own, so that no statement runs
// on the event loop. The loop thread posts one statement at a time; the worker runs it with
// sqlite3_get_table (up to 3 tries, 1 s apart, while the file is busy or locked); a repeating
// half-second timer on the loop notices the stored result and dispatches Database_Event (111)
// to the listeners registered on this object, on the loop thread.
//
// Threads: open, close, start, stop, post_query, the timer and the listeners belong to the
// loop thread; the worker only runs statements. The hand-over (queue, result, pending, busy)
// is guarded by the object's mutex; the event is dispatched after it is released.
#pragma once

#include "conveyor/database/database_event.h"
#include "common/nlib/event_dispatcher.h"
#include "platform/logging/log.h"
#include "platform/proactor/handler.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

struct sqlite3;

namespace conveyor {

class Database : public proactor::Handler, public NLib::Event_Dispatcher {
 public:
  // Statements run up to this many times while SQLite answers busy or locked, this far apart.
  static constexpr int attempts = 3;
  static constexpr int retry_ms = 1000;
  // How long one try waits for another connection's lock to go: a reader of the file (the
  // console, an operator's query) holds it for a moment, and without a wait every try that
  // meets one fails at once, so that a busy reader could make the rows of a write be lost.
  static constexpr int lock_wait_ms = 200;

  // proactor: the loop of the result timer (none: the process-wide one).
  explicit Database(proactor::Proactor* proactor = nullptr);
  // Opens file at once; the result is not checked.
  explicit Database(const std::string& file, proactor::Proactor* proactor = nullptr);
  // Stops the worker and closes the connection.
  ~Database() override;

  // sqlite3_open's result: 0, or an SQLite error code. The handle is kept even when the open
  // fails (close forgets it).
  int open(const std::string& file);
  // Stops the worker first when it runs, so no statement uses a closed connection.
  void close();
  bool connected() const { return connection_ != nullptr; }

  // 0: starts the worker, makes sure the result timer runs. 1 when it already runs.
  virtual int start();
  // 0: ends the worker's wait, waits for the statement it runs, cancels the result timer.
  // Statements still queued stay and run after the next start. A retry pause ends at once.
  virtual int stop();
  bool running() const { return running_; }

  // Queues the statement; the number of queued statements, or -1 when it cannot be queued.
  // Never blocks on SQLite. Post the next statement only after the previous one's event.
  int post_query(const std::string& sql);
  // A statement was posted and its completion event not yet dispatched.
  bool busy() const;

  // The last statement's result; read it in on_complete (the worker has finished with it).
  const Database_Result& result() const { return result_; }

  void handle_time_out(const ACE_Time_Value& current_time, const void* act) override;

 private:
  KX_CLASS_LOGGER("Database")
  void svc();
  void run(const std::string& sql);
  void set_result(int count, char** table);
  void roll_back_open_transaction();
  void ensure_timer();

  sqlite3* connection_ = nullptr;
  Database_Result result_;

  mutable std::mutex lock_;            // guards the fields up to busy_
  std::condition_variable wake_;       // a statement was queued, or the queue deactivated
  std::deque<std::string> queue_;      // posted statements not yet taken by the worker
  bool active_ = true;                 // false while stop ends the worker's wait
  std::uint32_t pending_ = 0;          // 1 from posting until the worker stored the result
  std::uint32_t busy_ = 0;             // 1 from posting until the event was dispatched

  std::thread worker_;
  bool running_ = false;               // between a successful start and stop
  long timer_ = -1;                    // the result timer, -1 when not scheduled
};

}  // namespace conveyor
