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

// This process's environment with the changes: "NAME=value" sets a variable, "NAME" alone
// removes it.
std::vector<std::string> environment(const std::vector<std::string>& changes);

// env: changes to this process's environment, as environment() takes them.
Rigger_Run run_rigger(const std::vector<std::string>& args, const std::vector<std::string>& env = {});

// The same for any program.
Rigger_Run run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env = {});
