// The console program: one instance, start-up, the main dialog, and the orderly shutdown.
#pragma once

namespace console_app {

inline constexpr const char* k_title = "TovrinQUMA服务器 0.87Beta";
inline constexpr const char* k_log_properties = "../conf/log4c_monitor.properties";

// Loads the crash reporter beside the program and starts its capture; a missing library is
// ignored. Always true.
bool InitCrashMail();

// The whole run; 0 also when a copy already runs (that copy's window is raised instead).
int run(int argc, char** argv);

}  // namespace console_app
