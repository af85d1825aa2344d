// Runs a program the way an installer does: its parameters are one text, split into words at
// blanks (a double-quoted part is one word, without its quotes), and no shell sees them.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace rigger {

std::vector<std::string> split_parameters(const std::string& parameters);

// Starts the program (looked up on PATH when its name holds no '/'); hidden: its standard
// input, output and error on /dev/null, else the caller's. -1 (errno noted) when it cannot be
// started.
pid_t start_program(const std::string& program, const std::string& parameters, bool hidden);

// Waits until the started program has ended.
void wait_for_program(pid_t pid);

}  // namespace rigger
