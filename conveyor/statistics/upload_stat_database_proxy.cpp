/*
 * Stores upload statistics through a queue whose front record leaves only after its insert has
 * succeeded. add_stat appends a record and, when the worker is idle, opens the day's file and
 * posts the front record; on_complete then keeps the queue moving, one statement per completion.
 * Completions of the create statement and of inserts arrive by the same route, and in_flight_
 * tells them apart.
 */
#include "conveyor/statistics/upload_stat_database_proxy.h"

#include "conveyor/statistics/stat_statements.h"
#include "conveyor/utils/utils.h"

#include <cerrno>
#include <memory>

namespace conveyor {

#define PROXY_LOG(level, msg) KX_LOG_##level(class_logger(), "[" << static_cast<const void*>(this) << "]" << msg)

namespace {

// Holding a pointer lets destroy end the proxy and a later instance() build a new one; pointers
// handed out before destroy are then invalid.
std::unique_ptr<Upload_Stat_Database_Proxy>& the_instance() {
  static std::unique_ptr<Upload_Stat_Database_Proxy> instance;
  return instance;
}

}  // namespace

Upload_Stat_Database_Proxy::Upload_Stat_Database_Proxy(const std::string& base_name, Clock clock,
                                                       proactor::Proactor* proactor)
    : base_name_(base_name),
      clock_(clock ? std::move(clock) : Clock([] { return std::time(nullptr); })),
      database_(proactor) {
  database_.add_event_listener(database_event_id, this);
}

Upload_Stat_Database_Proxy::~Upload_Stat_Database_Proxy() {
  // The worker stops while the listener is still registered and the members it uses still exist.
  database_.stop();
  database_.remove_event_listener(database_event_id, this);
}

Upload_Stat_Database_Proxy* Upload_Stat_Database_Proxy::instance() {
  auto& instance = the_instance();
  if (!instance) instance = std::make_unique<Upload_Stat_Database_Proxy>();
  return instance.get();
}

void Upload_Stat_Database_Proxy::destroy() { the_instance().reset(); }

int Upload_Stat_Database_Proxy::add_stat(const Upload_Stat& area, const File_System_Stat& counters) {
  PROXY_LOG(TRACE, "add a stat. stat. queue.size=" << queue_.size());
  queue_.push_back(Record{clock_(), area, counters});
  // With a statement still running nothing is posted and no file is switched; on_complete picks
  // the record up.
  if (!database_.busy()) {
    if (open_day(queue_.back().time) == -1) return -1;
    // open_day may just have posted the create statement; the insert then waits for its
    // completion.
    if (!database_.busy()) insert_front();
  }
  return 0;
}

// Returns at once when the file of that day is open. 1 March 2024 gives the pair (124, 60) and a
// file name ending in "_20240301".
int Upload_Stat_Database_Proxy::open_day(std::time_t time) {
  std::tm parts{};
  ::localtime_r(&time, &parts);
  // Year and day of the year: the same day of another year is another file.
  const std::pair<int, int> day{parts.tm_year, parts.tm_yday};
  if (day == open_day_) {
    if (database_.connected()) return 0;
  } else {
    // The day is stored before the open is tried. If that fails, the next call finds the same day
    // without a connection and tries again.
    open_day_ = day;
    if (database_.connected()) database_.close();  // stops the worker first
  }
  const std::string file = base_name_ + "_" + date_stamp_ymd(time);
  make_parent_folder(file);
  if (database_.open(file) != 0) {
    KX_LOG_WARN(class_logger(), "db open failed. file=" << file << " err=" << errno);
    // Without the handle SQLite leaves, the next record of the day opens the file again.
    database_.close();
    return -1;
  }
  if (database_.start() != 0) {
    PROXY_LOG(WARN, "db start failed. err=" << errno);
    database_.close();
    return -1;
  }
  if (database_.post_query(upload_stat_create) == -1) PROXY_LOG(WARN, "create table exec failed. err=" << errno);
  return 0;
}

void Upload_Stat_Database_Proxy::insert_front() {
  if (queue_.empty() || !database_.running()) return;
  PROXY_LOG(TRACE, "try to add to db. queue.size=" << queue_.size());
  const Record& front = queue_.front();
  // The record stays in the queue while its insert runs, so a failure loses nothing.
  if (database_.post_query(upload_stat_insert(front.time, front.area, front.counters)) == -1) {
    PROXY_LOG(WARN, "sql exec failed.");
  } else {
    in_flight_ = 1;
  }
}

void Upload_Stat_Database_Proxy::on_event(NLib::Event* event) {
  if (event->get_id() == database_event_id) translate_event(event);
}

void Upload_Stat_Database_Proxy::on_complete(Database_Event* event) {
  KX_LOG_DEBUG(class_logger(), "on query complete. success=" << event->success());
  // A completed create statement finds in_flight_ at 0 and removes no record; a failed insert
  // leaves its record in front for the next attempt.
  if (event->success() == 1 && in_flight_ == 1) {
    queue_.pop_front();
    KX_LOG_TRACE(class_logger(), "stat add complete. queue.size=" << queue_.size());
  }
  in_flight_ = 0;
  if (queue_.empty()) return;
  // The newest record picks the file, so midnight can switch files here, and the create statement
  // posted then delays the insert by one completion.
  if (open_day(queue_.back().time) == -1 || database_.busy()) return;
  insert_front();
}

}  // namespace conveyor
