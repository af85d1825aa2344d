// The crash reporter's process-wide settings and the texts its crash handler needs, all in fixed
// fields prepared before a crash: the handler itself may not allocate.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>

namespace crashmail {

// The show mode's bit that marks a mode fixed by the settings file.
inline constexpr std::uint32_t k_show_mode_fixed = 0x80000000u;

struct Crash_Settings {
  char detail_name[256] = "BugDetail.dat";
  char settings_name[256] = "CrashMail.ini";
  char app_name[32] = {};
  char app_version[16] = {};
  char restart_path[260] = {};
  char restart_param[260] = {};
  char start_time[20] = {};
  std::atomic<int> stack_level{50};
  std::atomic<std::uint32_t> show_mode{0};
  int crash_count = 0;

  // Derived at initialisation.
  bool capture_on = false;
  bool log_on = false;
  char host_folder[PATH_MAX] = {};
  char detail_path[PATH_MAX + 256] = {};
  char settings_path[PATH_MAX + 256] = {};
  char settings_temp_path[PATH_MAX + 272] = {};
  char viewer_path[PATH_MAX + 16] = {};
  char viewer_arg[PATH_MAX + 272] = {};
  char system_line[512] = {};
  long utc_offset = 0;  // seconds east of UTC at initialisation
};

Crash_Settings& settings();

// The folder of the process's main executable (not of this library), without a final '/'.
const char* host_folder();

}  // namespace crashmail
