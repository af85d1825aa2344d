// Runs the rigger command with arguments and a chosen environment; its result line and what it
// printed on each stream.
#pragma once

#include <string>
#include <vector>

struct Rigger_Run {
  int exit_code = -1;
  std::string out;  // standard output: the result line (and the text an entry point filled in)
  std::string err;  // standard error: the messages
};

// env: extra "NAME=value" entries, or "NAME" alone to remove a variable.
Rigger_Run run_rigger(const std::vector<std::string>& args, const std::vector<std::string>& env = {});

// The same for any program.
Rigger_Run run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env = {});
