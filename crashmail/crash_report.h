// Writes the detail file of a crash (application, times, thread, system, exception, registers,
// call stack, modules) and the "info" section of the settings file. Safe inside a signal handler.
#pragma once

#include "crashmail/crash_event.h"

namespace crashmail {

// False when the detail file cannot be created.
bool write_detail_file(const Crash_Event& event);

// Rewrites the settings file with a new "info" section, keeping every other line; through a
// temporary file renamed over it.
bool write_info_section(const Crash_Event& event);

// The local time now, from the UTC offset taken at initialisation (localtime_r may lock).
long long local_seconds_now();

}  // namespace crashmail
