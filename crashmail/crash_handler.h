// The crash filter: signal handlers for the fatal signals and a terminate handler for uncaught
// C++ exceptions, which write the report, start the viewer and let the process die by its signal.
#pragma once

#include <signal.h>

namespace crashmail {

// Installs the handlers, with an alternate signal stack for the calling thread only (a stack
// overflow on another thread goes unreported). Safe to call again.
void install_crash_handler();

// Whether the signal describes a read access violation (what IndulgeExceptionFilter answers).
bool is_read_access_violation(const siginfo_t* info, const void* ucontext);

}  // namespace crashmail
