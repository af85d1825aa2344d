// Upload_Stat_Database_Proxy: writes the upload statistics row of every 30-second window into
// the file of the local day, "../stat/upload_stat_YYYYMMDD", through a database worker of its
// own. Records queue and go in strictly in the order they came, one insert at a time; a failed
// insert is tried again with the same record, so nothing is skipped.
//
// Which file a record goes into: the open file is always that of the newest record's day. A
// record thus goes into its own day's file, unless a record of a later day came while it still
// waited (its insert failing, or its own day's file not opening): then it goes into the later
// day's file, before that day's records.
//
// Event-loop thread only.
#pragma once

#include "conveyor/database/database.h"
#include "conveyor/database/database_event.h"
#include "conveyor/file_system/file_system_stat.h"
#include "conveyor/statistics/stat_records.h"
#include "platform/logging/log.h"

#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <string>
#include <utility>

namespace conveyor {

class Upload_Stat_Database_Proxy : public NLib::IEvent_Listener, public Database_Event_Listener {
 public:
  using Clock = std::function<std::time_t()>;  // seconds since 1970

  explicit Upload_Stat_Database_Proxy(const std::string& base_name = "../stat/upload_stat", Clock clock = {},
                                      proactor::Proactor* proactor = nullptr);
  ~Upload_Stat_Database_Proxy() override;

  // The process-wide proxy, built on first use; destroy deletes it.
  static Upload_Stat_Database_Proxy* instance();
  static void destroy();

  // Queues one record stamped now. 0, or -1 when the day's file cannot be opened (the record
  // stays queued and goes in once a file opens).
  int add_stat(const Upload_Stat& area, const File_System_Stat& counters);
  std::size_t queued() const { return queue_.size(); }

  void on_event(NLib::Event* event) override;
  void on_complete(Database_Event* event) override;

 private:
  KX_CLASS_LOGGER("Upload_Stat_Database_Proxy")
  struct Record {
    std::time_t time;
    Upload_Stat area;
    File_System_Stat counters;
  };
  int open_day(std::time_t time);
  void insert_front();

  std::string base_name_;
  Clock clock_;
  Database database_;
  std::pair<int, int> open_day_{0, 0};  // (year, day of year) of the open file; (0, 0) at first
  std::deque<Record> queue_;
  std::uint32_t in_flight_ = 0;         // 1 while the front record's insert is posted
};

}  // namespace conveyor
