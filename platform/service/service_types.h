// Numbers and records of the service manager, with the values Windows gives them, so that code
// written against the Windows service calls keeps its constants.
#pragma once

#include <cstdint>
#include <string>

namespace svc {

// Service type: every service runs in a process of its own.
inline constexpr uint32_t SERVICE_WIN32_OWN_PROCESS = 16;

// Current state.
inline constexpr uint32_t SERVICE_STOPPED = 1;
inline constexpr uint32_t SERVICE_START_PENDING = 2;
inline constexpr uint32_t SERVICE_STOP_PENDING = 3;
inline constexpr uint32_t SERVICE_RUNNING = 4;
inline constexpr uint32_t SERVICE_CONTINUE_PENDING = 5;
inline constexpr uint32_t SERVICE_PAUSE_PENDING = 6;
inline constexpr uint32_t SERVICE_PAUSED = 7;

// Control codes.
inline constexpr uint32_t SERVICE_CONTROL_STOP = 1;
inline constexpr uint32_t SERVICE_CONTROL_PAUSE = 2;
inline constexpr uint32_t SERVICE_CONTROL_CONTINUE = 3;
inline constexpr uint32_t SERVICE_CONTROL_INTERROGATE = 4;
inline constexpr uint32_t SERVICE_CONTROL_SHUTDOWN = 5;

// Bits of controls_accepted.
inline constexpr uint32_t SERVICE_ACCEPT_STOP = 1;
inline constexpr uint32_t SERVICE_ACCEPT_PAUSE_CONTINUE = 2;
inline constexpr uint32_t SERVICE_ACCEPT_SHUTDOWN = 4;

// Start types.
inline constexpr uint32_t SERVICE_AUTO_START = 2;
inline constexpr uint32_t SERVICE_DEMAND_START = 3;
inline constexpr uint32_t SERVICE_DISABLED = 4;

// A service's status as the service reports it and a manager reads it.
struct Service_Status {
  uint32_t service_type = SERVICE_WIN32_OWN_PROCESS;
  uint32_t current_state = SERVICE_STOPPED;
  uint32_t controls_accepted = 0;
  uint32_t win32_exit_code = 0;
  uint32_t service_specific_exit_code = 0;  // meaningful when win32_exit_code is 1066
  uint32_t check_point = 0;
  uint32_t wait_hint = 0;                   // milliseconds
  uint32_t process_id = 0;                  // 0 while no process runs the service
};

// A service's registry entry.
struct Service_Config {
  std::string name;          // key of the entry; no path separators
  std::string display_name;
  std::string description;   // UTF-8 text
  std::string program;       // absolute path of the service program, started without arguments
  uint32_t start_type = SERVICE_DEMAND_START;
};

// "stopped", "running", ... for plain output; "unknown" for a number outside 1..7.
const char* state_name(uint32_t state);

// "automatic", "demand", "disabled"; "unknown" otherwise.
const char* start_type_name(uint32_t start_type);

}  // namespace svc
