// Loads the crash reporter (libcrashmail.so in the program's own folder) and starts its crash
// capture. Programs that share a folder pass their own file names; services run it silent (no
// beep, no viewer). A missing library or entry is ignored, and sanitizer builds load nothing:
// the sanitizers own the fatal signals there.
#pragma once

#include <string>

namespace kxcrash {

struct Crash_Reporter_Options {
  std::string app_name;       // at most 31 bytes are kept
  std::string app_version;    // "major.minor.build.revision"
  std::string detail_file;    // empty: "BugDetail.dat"
  std::string settings_file;  // empty: "CrashMail.ini"
  bool silent = false;
};

// True when the library was loaded and initialised.
bool load_crash_reporter(const Crash_Reporter_Options& options);

}  // namespace kxcrash
