// Starts the transfer program: a detached process in a session of its own, without arguments,
// its standard streams on /dev/null. The last process started is remembered, so that one that is
// still starting up is not started a second time.
#pragma once

#include <sys/types.h>

#include <string>

class Hauler_Launcher {
 public:
  // `program` empty: the file "hauler" in this program's own folder.
  explicit Hauler_Launcher(std::string program = {});
  ~Hauler_Launcher() = default;
  Hauler_Launcher(const Hauler_Launcher&) = delete;
  Hauler_Launcher& operator=(const Hauler_Launcher&) = delete;

  const std::string& program() const { return program_; }

  // Whether the process started last still runs; one that has ended is reaped here.
  bool child_running();

  // False, with errno's text in `error`, when the program cannot be spawned.
  bool start(std::string& error);

 private:
  std::string program_;
  pid_t child_ = -1;
};
