// The running processes, by name, as a package's scripts wait for the system's programs to end.
#pragma once

#include <string>
#include <vector>

namespace rigger {

// The name of each running process (zombies left out): the file name of its program
// (/proc/PID/exe, with " (deleted)" dropped for a replaced program), else its command name
// (/proc/PID/comm) when the program cannot be read. False (errno noted) when /proc cannot be
// listed.
bool list_process_names(std::vector<std::string>& names);

// A program of the system: "conveyor", "tessera" or "sentinel" in any letter case, or an
// updater (a name ending in "u_").
bool is_system_program(const std::string& name);

}  // namespace rigger
