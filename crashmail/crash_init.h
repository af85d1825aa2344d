// Initialisation of the crash reporter (both init exports): names, start time, the "Setting"
// section of the settings file, and the capture and log modes it turns on.
#pragma once

namespace crashmail {

struct Init_Arguments {
  const char* app_name;
  const char* app_version;
  const char* restart_path;
  const char* restart_param;
  const char* detail_name;    // null or empty: the default stays
  const char* settings_name;  // the same
};

void init_crash_mail(const Init_Arguments& arguments);

// Whether a debugger (any tracer) is attached to the process.
bool debugger_attached();

}  // namespace crashmail
