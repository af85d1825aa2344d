// conveyor's settings file ("../conf/settings.conf", ACE registry import format) imported whole
// into a configuration heap, and the `port` of its `P2P_Server` section read as conveyor reads it
// (section and key in any letter case).
#pragma once

#include <ace/Configuration.h>

#include <log4cplus/logger.h>

#include <cstdint>
#include <string>

class Conveyor_Settings_File {
 public:
  static constexpr std::uint16_t default_port = 8080;

  enum class Import {
    none,     // load not called yet
    done,     // every line imported
    missing,  // there is no file
    failed,   // the file exists but did not import: the heap holds only the lines before the fault
  };

  // Messages go to the caller's logger.
  explicit Conveyor_Settings_File(log4cplus::Logger logger);

  // Imports the file and reads the port. -1 when the import failed (also for a missing file) or
  // the file has no `P2P_Server` section; the port then stays 8080.
  int load(const std::string& file);

  std::uint16_t port() const { return port_; }
  Import import_state() const { return import_; }
  ACE_Configuration_Heap& heap() { return heap_; }
  const std::string& file() const { return file_; }

 private:
  log4cplus::Logger logger_;
  ACE_Configuration_Heap heap_;
  std::string file_;
  Import import_ = Import::none;
  std::uint16_t port_ = default_port;
};
