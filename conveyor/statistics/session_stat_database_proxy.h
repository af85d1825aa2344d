// Session_Stat_Database_Proxy: writes one row per closed P2P session into "../stat/session_stat"
// through a database worker of its own. One statement is posted at a time; records that come
// meanwhile wait in a queue and go in together with the next statement, in order.
//
// Event-loop thread only.
#pragma once

#include "conveyor/database/database.h"
#include "conveyor/database/database_event.h"
#include "conveyor/statistics/stat_records.h"
#include "platform/logging/log.h"

#include <ctime>
#include <deque>
#include <functional>
#include <string>

namespace conveyor {

class Session_Stat_Database_Proxy : public NLib::IEvent_Listener, public Database_Event_Listener {
 public:
  using Clock = std::function<std::time_t()>;  // seconds since 1970

  // Creates the file's folder when missing, opens the file and creates the table.
  explicit Session_Stat_Database_Proxy(const std::string& file, Clock clock = {},
                                       proactor::Proactor* proactor = nullptr);
  ~Session_Stat_Database_Proxy() override;

  // 0, or -1 when there is no database to write to (the record is dropped).
  int add_stat(const Session_Stat& stat);
  std::size_t queued() const { return queue_.size(); }

  void on_event(NLib::Event* event) override;
  void on_complete(Database_Event* event) override;

 private:
  KX_CLASS_LOGGER("Session_Stat_Database_Proxy")
  struct Record {
    std::time_t time;
    Session_Stat stat;
  };
  void insert(std::deque<Record> records);

  Clock clock_;
  Database database_;
  std::deque<Record> queue_;
};

}  // namespace conveyor
