// The restart of a crashed program: its path and its parameters split into an argument vector
// (blanks separate, double quotes group), started detached without a shell.
#pragma once

#include <string>
#include <vector>

namespace crashmail {

std::vector<std::string> split_parameters(const std::string& parameters);

// Starts the program with the parameters; false when it cannot be started.
bool start_restart(const std::string& path, const std::string& parameters);

}  // namespace crashmail
