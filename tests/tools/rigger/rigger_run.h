// Runs the rigger command with arguments and a chosen environment; its result line and what it
// printed on each stream.
#pragma once

#include <spawn.h>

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

// Starts the program with the arguments, the changes to this process's environment and the file
// actions; -1 when it cannot be started.
pid_t spawn_program(const std::string& program, const std::vector<std::string>& args,
                    const std::vector<std::string>& env_changes, const posix_spawn_file_actions_t& actions);

// env: changes to this process's environment, as environment() takes them.
Rigger_Run run_rigger(const std::vector<std::string>& args, const std::vector<std::string>& env = {});

// The same for any program.
Rigger_Run run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env = {});
