// Runs an outside command from its argument vector (never through a shell) and collects its
// standard output; the firewall back-ends speak through it, and tests give a scripted one.
#pragma once

#include <string>
#include <vector>

struct Command_Output {
  int exit_code = 127;  // 127 when the program could not be started
  std::string out;      // standard output; standard error is dropped
};

class Command_Runner {
 public:
  virtual ~Command_Runner() = default;
  virtual Command_Output run(const std::vector<std::string>& argv) = 0;
};

// The program is looked up on PATH and started with posix_spawn.
class Spawn_Command_Runner : public Command_Runner {
 public:
  Command_Output run(const std::vector<std::string>& argv) override;
};
