/*
 * Holds the one process-wide settings object, built on first use, and works out the host program's
 * folder when it is first asked for.
 */
#include "crashmail/crash_settings.h"

#include "crashmail/safe_writer.h"

#include <unistd.h>

namespace crashmail {

Crash_Settings& settings() {
  static Crash_Settings instance;
  return instance;
}

// "/opt/app/host" gives "/opt/app" and "/host" gives "/".
const char* host_folder() {
  Crash_Settings& s = settings();
  if (s.host_folder[0] == '\0') {
    char path[PATH_MAX] = {};
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) {
      path[n] = '\0';
      while (n > 0 && path[n - 1] != '/') --n;
      if (n > 1) --n;  // drop the '/' unless the folder is the root
      path[n] = '\0';
      safe_copy(s.host_folder, sizeof s.host_folder, path);
    }
  }
  return s.host_folder;
}

}  // namespace crashmail
