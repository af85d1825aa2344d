// The wait of ExecUntilFinish: for the started program, then until no program of the system runs
// from this install tree, within one limit so that a package's scripts never hang. Programs of
// another tree (a second install, a test tree) are no reason to wait.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace rigger {

// The environment variable that sets the limit in whole seconds (1 to 3600).
inline constexpr const char* wait_limit_variable = "RIGGER_WAIT_SECONDS";
inline constexpr std::chrono::seconds default_wait_limit{60};

// The limit of RIGGER_WAIT_SECONDS, else the default (a value that is not a whole number in
// range is logged as a warning).
std::chrono::seconds finish_wait_limit();

// Waits for the started program to end, then every 500 ms lists the processes until none of
// the system's programs (is_system_program) runs from below `tree`. 1 when all have ended; -1
// the process list cannot be read; -10 the limit was reached first (logged as a warning with
// what still runs).
int wait_until_finished(pid_t started, const std::string& tree, std::chrono::seconds limit);

}  // namespace rigger
