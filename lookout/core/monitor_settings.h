// CMonitorSettings: the console's one settings store, "../dat/monitor.dat" beside the program
// folder. The publish service reads it at its start (upload address and port, trusted domains,
// IP filter, default adverts) and relocator reads the publish directories and extensions from
// it. Every accessor holds the store's lock for its one call; a sequence of calls is not
// atomic as a whole.
#pragma once

#include "common/config/config_reader.h"
#include "lookout/core/mutex.h"

#include <cstdint>
#include <memory>
#include <string>

class CMonitorSettings {
 public:
  // The store, built (and its file loaded) by the first call; the console makes that call at
  // start-up before any worker runs.
  static CMonitorSettings& instance();
  // Saves the file and drops the store (application shutdown).
  static void destroy();

  // Loads `file_name`; a missing file gives an empty table.
  explicit CMonitorSettings(const std::string& file_name);
  ~CMonitorSettings();  // saves

  std::string get_string(const std::string& key, const std::string& default_value = {});
  int get_int(const std::string& key, int default_value);
  std::int64_t get_int64(const std::string& key, std::int64_t default_value);
  bool set_string(const std::string& key, const std::string& value);
  bool set_int(const std::string& key, int value);
  // False when the file cannot be written, or when it exists but could not be read at start
  // (saving then would replace it with defaults only); the table keeps its changes.
  bool save();

 private:
  mutex lock_;
  ConfigReader reader_;
};

// First-run defaults of the two lists: when a list's count reads 0, one valid "default" entry
// of type 1 (all referers trusted, all addresses allowed). Written to the table only; the file
// gets them at the next save.
void InitDefaultSettings();
