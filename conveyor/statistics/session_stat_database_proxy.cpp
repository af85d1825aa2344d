#include "conveyor/statistics/session_stat_database_proxy.h"

#include "conveyor/statistics/stat_statements.h"

#include <cerrno>

namespace conveyor {

#define PROXY_LOG(level, msg) KX_LOG_##level(class_logger(), "[" << static_cast<const void*>(this) << "]" << msg)

Session_Stat_Database_Proxy::Session_Stat_Database_Proxy(const std::string& file, Clock clock,
                                                         proactor::Proactor* proactor)
    : clock_(clock ? std::move(clock) : Clock([] { return std::time(nullptr); })), database_(proactor) {
  PROXY_LOG(TRACE, "construction. file_name=" << file);
  database_.add_event_listener(database_event_id, this);
  // A missing "../stat" would otherwise drop every record of the run.
  make_parent_folder(file);
  if (database_.open(file) != 0) {
    const int error = errno;
    database_.close();
    PROXY_LOG(WARN, "db open failed. err=" << error);
    return;
  }
  if (database_.start() != 0) {
    PROXY_LOG(WARN, "db start failed. err=" << errno);
    database_.close();
    return;
  }
  if (database_.post_query(session_stat_create) == -1) PROXY_LOG(WARN, "create table exec failed. err=" << errno);
}

Session_Stat_Database_Proxy::~Session_Stat_Database_Proxy() {
  database_.stop();
  database_.remove_event_listener(database_event_id, this);
}

int Session_Stat_Database_Proxy::add_stat(const Session_Stat& stat) {
  PROXY_LOG(TRACE, "add a stat. stat.close_reason=" << stat.close_reason);
  Record record{clock_(), stat};
  // Statements go only to a running worker: one posted to none would never complete.
  if (!database_.connected() || !database_.running()) return -1;
  if (database_.busy()) {
    queue_.push_back(record);
    PROXY_LOG(TRACE, "push back to queue. queue.size=" << queue_.size());
  } else {
    insert({record});
  }
  return 0;
}

void Session_Stat_Database_Proxy::insert(std::deque<Record> records) {
  PROXY_LOG(TRACE, "try to add to db. queue.size=" << queue_.size());
  // Many sessions close between two completions: one statement takes all of them, or the
  // queue would grow without end at one row per half second.
  std::string sql;
  if (records.size() > 1) sql = "begin; ";
  for (const Record& r : records) sql += session_stat_insert(r.time, r.stat);
  if (records.size() > 1) sql += " commit;";
  if (database_.post_query(sql) == -1) PROXY_LOG(WARN, "sql exec failed.");
}

void Session_Stat_Database_Proxy::on_event(NLib::Event* event) {
  if (event->get_id() == database_event_id) translate_event(event);
}

void Session_Stat_Database_Proxy::on_complete(Database_Event* event) {
  KX_LOG_DEBUG(class_logger(), "on query complete. success=" << event->success());
  if (queue_.empty()) return;
  std::deque<Record> records;
  records.swap(queue_);
  insert(std::move(records));
}

}  // namespace conveyor
