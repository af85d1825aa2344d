// What makes one service program of the frame different from another: its names, its log file
// and service list, and the start type of a bare "-i".
#pragma once

#include <cstdint>
#include <string>

struct Service_Program {
  std::string program_name;       // shown in the usage text
  std::string service_name;       // the service's key in the service manager
  std::string display_name;
  std::string description;        // set at install
  std::string ace_log_file;       // the ACE log of the service run, relative to the program folder
  std::string service_list_file;  // handed to the service objects with "-f"
  std::uint32_t bare_install_start_type = 3;  // "-i" without a value
};
