/*
 * Moves SQL text from the loop thread to a worker and brings the result back as an event.
 * post_query queues the text and sets busy_ and pending_; svc takes it off the queue and run
 * executes it; set_result stores the cells and clears pending_. The repeating timer sees busy_ set
 * with pending_ clear, clears busy_ and dispatches the event. The worker never touches the
 * listeners, and stop joins it before the connection is closed.
 */
#include "conveyor/database/database.h"

#include "platform/proactor/proactor.h"

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace conveyor {

namespace {

const ACE_Time_Value result_period(0, 500000);

proactor::Proactor& loop_of(const proactor::Handler& handler) {
  return handler.proactor() ? *handler.proactor() : *proactor::Proactor::instance();
}

}  // namespace

#define DB_LOG(level, msg) KX_LOG_##level(class_logger(), "[" << static_cast<const void*>(this) << "]" << msg)

Database::Database(proactor::Proactor* proactor) : proactor::Handler(proactor) {}

Database::Database(const std::string& file, proactor::Proactor* proactor) : proactor::Handler(proactor) {
  open(file);
}

Database::~Database() {
  // Inside the destructor this runs the stop of this class, not an override, because the derived
  // part is already gone.
  stop();
  if (connection_ != nullptr) close();
  // post_query schedules the timer even when no worker runs, and stop returns early in that case,
  // so a timer can still be left here.
  if (timer_ != -1) loop_of(*this).cancel_timer(timer_);
}

int Database::open(const std::string& file) {
  DB_LOG(INFO, "open " << file);
  const int rc = ::sqlite3_open(file.c_str(), &connection_);
  // A select without rows still gives its column-name row.
  if (rc == SQLITE_OK) {
    ::sqlite3_exec(connection_, "pragma empty_result_callbacks = 1;", nullptr, nullptr, nullptr);
    ::sqlite3_busy_timeout(connection_, lock_wait_ms);
  }
  return rc;
}

void Database::close() {
  stop();
  DB_LOG(INFO, "close");
  ::sqlite3_close(connection_);
  connection_ = nullptr;
}

int Database::start() {
  if (running_) return 1;
  try {
    worker_ = std::thread([this] { svc(); });
  } catch (const std::system_error& e) {
    // The thread's error code is passed on through errno, and running_ stays false, so start can
    // be called again.
    errno = e.code().value();
    return -1;
  }
  DB_LOG(INFO, "start");
  running_ = true;
  ensure_timer();
  return 0;
}

int Database::stop() {
  if (!running_) return 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Changed under the lock so that the worker cannot test the old value and then fall asleep
    // after the notification has passed.
    active_ = false;
  }
  wake_.notify_all();
  // The lock must be free here: the worker needs it to store the result of its current statement
  // and to see that it has to end.
  worker_.join();
  DB_LOG(INFO, "stop");
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Set again only after the join. Set earlier, the worker could find it true and go on waiting,
    // and the join would not return.
    active_ = true;
  }
  if (timer_ != -1) {
    loop_of(*this).cancel_timer(timer_);
    timer_ = -1;
  }
  running_ = false;
  return 0;
}

int Database::post_query(const std::string& sql) {
  int queued;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!active_) {
      errno = ESHUTDOWN;
      return -1;
    }
    try {
      queue_.push_back(sql);
    } catch (const std::bad_alloc&) {
      errno = ENOMEM;
      return -1;
    }
    // Both flags are set under the same lock as the push. Otherwise the worker could store the
    // result first, and a pending_ set afterwards would keep the event from being dispatched.
    busy_ = 1;
    pending_ = 1;
    queued = static_cast<int>(queue_.size());
  }
  wake_.notify_one();
  ensure_timer();
  return queued;
}

bool Database::busy() const {
  std::lock_guard<std::mutex> guard(lock_);
  return busy_ == 1;
}

void Database::ensure_timer() {
  // One repeating timer serves all statements. After a failed scheduling timer_ stays -1, so the
  // next post or start tries again.
  if (timer_ != -1) return;
  timer_ = loop_of(*this).schedule_repeating_timer(*this, nullptr, result_period);
  if (timer_ == -1) DB_LOG(WARN, "schedule_repeating_timer failed. err=" << errno);
}

void Database::handle_time_out(const ACE_Time_Value&, const void*) {
  std::uint32_t success;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (busy_ != 1 || pending_ != 0) return;
    // Cleared before the dispatch, so a listener can post the next statement from its handler
    // without its busy_ mark being wiped out afterwards.
    busy_ = 0;
    success = result_.success;
  }
  Database_Event event(success);
  dispatch_event(&event);
}

void Database::svc() {
  for (;;) {
    std::string sql;
    {
      std::unique_lock<std::mutex> guard(lock_);
      wake_.wait(guard, [this] { return !active_ || !queue_.empty(); });
      if (!active_) return;
      sql = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs without the lock, so that post_query and busy do not wait for SQLite.
    run(sql);
  }
}

void Database::run(const std::string& sql) {
  if (connection_ == nullptr) {
    set_result(-1, nullptr);
    return;
  }
  char** table = nullptr;
  char* message = nullptr;
  int rows = 0;
  int columns = 0;
  int rc = SQLITE_ERROR;
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    rc = ::sqlite3_get_table(connection_, sql.c_str(), &table, &rows, &columns, &message);
    if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
    ::sqlite3_free_table(table);
    ::sqlite3_free(message);
    // The loop can end after this point, and the frees at the end of run must then get null
    // instead of memory already released.
    table = nullptr;
    message = nullptr;
    // A text of several statements may have begun a transaction before the busy one: the next
    // try must start from a clean connection.
    roll_back_open_transaction();
    std::unique_lock<std::mutex> guard(lock_);
    // The pause gives up the lock while it waits. A newly posted statement does not shorten it,
    // since the condition looks only at active_; when stop ends it, rc still says busy or locked
    // and the statement is stored as failed.
    if (wake_.wait_for(guard, std::chrono::milliseconds(retry_ms), [this] { return !active_; })) break;
  }
  if (rc == SQLITE_OK) {
    // The table starts with a row of column names: 2 rows of 3 columns make (2 + 1) * 3 = 9 cells.
    // A statement that yields no columns gives 0 cells and still counts as a success.
    set_result((rows + 1) * columns, table);
  } else {
    if (message != nullptr) DB_LOG(WARN, "sql error. " << message << " sql=" << sql);
    // A failed statement of a "begin; ...; commit;" text leaves its transaction open, and the
    // next "begin;" would then fail for ever.
    roll_back_open_transaction();
    set_result(-1, nullptr);
  }
  ::sqlite3_free_table(table);
  ::sqlite3_free(message);
}

void Database::roll_back_open_transaction() {
  // SQLite turns autocommit off while a transaction is open, so without one no rollback is sent.
  if (::sqlite3_get_autocommit(connection_) == 0) ::sqlite3_exec(connection_, "rollback;", nullptr, nullptr, nullptr);
}

void Database::set_result(int count, char** table) {
  std::lock_guard<std::mutex> guard(lock_);
  DB_LOG(DEBUG, "set result. count=" << count);
  result_.cells.clear();
  result_.success = count != -1 ? 1 : 0;
  if (count > 0) {
    result_.cells.reserve(static_cast<std::size_t>(count));
    // An SQL NULL arrives as a null pointer and is stored as empty text, so readers cannot tell
    // the two apart.
    for (int i = 0; i < count; ++i) result_.cells.emplace_back(table[i] != nullptr ? table[i] : "");
  }
  // Failures clear it too, so a statement that could not run still gets its event.
  pending_ = 0;
}

}  // namespace conveyor
