// Settings: the console's writer of conveyor's P2P port in "../conf/settings.conf". It imports
// the whole file, changes the one value and writes every section back (comments are not kept),
// so conveyor's other settings survive. One object per use, on the caller's stack.
#pragma once

#include "common/conveyor_settings/conveyor_settings_file.h"

#include <cstdint>
#include <string>

class Settings {
 public:
  Settings();

  void set_file(const std::string& file) { file_name_ = file; }
  // 0, or -1 when the file did not import or has no `P2P_Server` section.
  int load();
  // The port read, or 8080.
  std::uint16_t port() const { return port_; }
  // 0 when the port is held (also when it was already); -1 when the section cannot be made or
  // the file exists but did not import (it is then left as it is). The section and key that the
  // file holds are changed in the case it spells them, so that the file keeps one port.
  int set_port(std::uint16_t port);
  // Writes the heap beside the file and renames it over the file once it reads back the same.
  // -1, the file untouched, when any step fails or the file exists but did not import.
  int save();

 private:
  bool import_failed() const;
  bool export_checked();

  Conveyor_Settings_File file_;
  std::string file_name_;
  std::uint16_t port_ = Conveyor_Settings_File::default_port;
};
