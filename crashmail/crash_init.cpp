/*
 * Prepares the crash reporter from the caller's names and the settings file. The order matters:
 * names are stored before the paths built from them, and create_default_settings runs on the
 * finished path before the file is loaded. The loaded values decide whether capture and logging
 * run; with both off, initialisation ends there. With capture on, the system line and the stack
 * walk are prepared before the handler is installed, so a crash right afterwards finds them ready.
 */
#include "crashmail/crash_init.h"

#include "crashmail/crash_handler.h"
#include "crashmail/crash_log.h"
#include "crashmail/crash_settings.h"
#include "crashmail/default_settings.h"
#include "crashmail/ini/ini_file.h"
#include "crashmail/safe_writer.h"
#include "crashmail/stack_walk.h"

#include <sys/utsname.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace crashmail {
namespace {

// The 12 skipped characters are the length of "PRETTY_NAME=", so PRETTY_NAME="Some Linux 1.0"
// gives Some Linux 1.0 once the quotes are cut. A file that cannot be opened ends the loop at once
// and gives "Linux".
std::string os_pretty_name() {
  std::ifstream in("/etc/os-release");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
    std::string value = line.substr(12);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')) value = value.substr(1, value.size() - 2);
    return value;
  }
  return "Linux";
}

// "<distribution> <kernel version text> [Build <major>.<minor>.<patch>]" in the place of the
// Windows name, service pack and build numbers.
void prepare_system_line(Crash_Settings& s) {
  utsname names{};
  std::string line = os_pretty_name() + " ";
  int major = 0, minor = 0, patch = 0;
  if (::uname(&names) == 0) {
    // A release such as "6.1.0-18" gives 6, 1 and 0; a number that is not found stays 0.
    std::sscanf(names.release, "%d.%d.%d", &major, &minor, &patch);
    line += std::string(names.sysname) + " " + names.release + " " + names.version;
  }
  line += " [Build " + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch) + "]";
  safe_copy(s.system_line, sizeof s.system_line, line.c_str());
}

void prepare_paths(Crash_Settings& s) {
  std::string folder = host_folder();
  std::string detail = folder + "/" + s.detail_name;
  std::string ini = folder + "/" + s.settings_name;
  safe_copy(s.detail_path, sizeof s.detail_path, detail.c_str());
  safe_copy(s.settings_path, sizeof s.settings_path, ini.c_str());
  safe_copy(s.settings_temp_path, sizeof s.settings_temp_path, (ini + ".crash.tmp").c_str());
  safe_copy(s.viewer_path, sizeof s.viewer_path, (folder + "/CrashMail").c_str());
  safe_copy(s.viewer_arg, sizeof s.viewer_arg, ("/ini=" + ini).c_str());
}

void record_start_time(Crash_Settings& s) {
  time_t now = ::time(nullptr);
  tm local{};
  ::localtime_r(&now, &local);
  s.utc_offset = local.tm_gmtoff;
  Safe_Writer out(s.start_time, sizeof s.start_time);
  write_civil_time(out, civil_time(static_cast<long long>(now) + s.utc_offset));
}

}  // namespace

bool debugger_attached() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    // "TracerPid:" has 10 characters and strtol skips the blank after it; a tracer id of 0 means
    // that nothing traces the process.
    if (line.rfind("TracerPid:", 0) == 0) return std::strtol(line.c_str() + 10, nullptr, 10) != 0;
  }
  return false;
}

void init_crash_mail(const Init_Arguments& a) {
  Crash_Settings& s = settings();
  if (a.detail_name != nullptr && a.detail_name[0] != '\0') safe_copy(s.detail_name, sizeof s.detail_name, a.detail_name);
  if (a.settings_name != nullptr && a.settings_name[0] != '\0') {
    safe_copy(s.settings_name, sizeof s.settings_name, a.settings_name);
  }
  safe_copy(s.app_name, sizeof s.app_name, a.app_name);
  safe_copy(s.app_version, sizeof s.app_version, a.app_version);
  safe_copy(s.restart_path, sizeof s.restart_path, a.restart_path);
  safe_copy(s.restart_param, sizeof s.restart_param, a.restart_param);
  record_start_time(s);
  prepare_paths(s);
  create_default_settings(s.settings_path);

  Ini_File ini;
  ini.load(s.settings_path);
  // Without these keys in the file, capture is on and logging is off; an attached debugger turns
  // capture off whatever the file says.
  s.capture_on = ini.get_int("Setting", "CatchBug", 1) != 0 && !debugger_attached();
  s.log_on = ini.get_int("Setting", "Log", 0) != 0;
  std::string mode = ini.get_string("Setting", "ShowMode", "").substr(0, 29);
  // "normal" stores 0x80000000 and "silent" 0x80000001; the high bit makes SetBugShowMode ignore
  // later calls. Other text leaves the mode open to them.
  if (same_name(mode, "normal")) s.show_mode = k_show_mode_fixed;
  else if (same_name(mode, "silent")) s.show_mode = k_show_mode_fixed | 1u;
  if (!s.capture_on && !s.log_on) return;

  if (s.capture_on) {
    prepare_system_line(s);
    prepare_stack_walk();
    install_crash_handler();
  }
  if (s.log_on) start_crash_log();
}

}  // namespace crashmail
