/*
 * Spawns a helper program with posix_spawn and keeps its process id, so that a later non-blocking
 * wait can tell whether it still runs. start() overwrites the remembered id without looking at it,
 * so a caller that wants one process at a time must ask child_running() first.
 */
#include "tessera/listeners/hauler_launcher.h"

#include "tessera/core/path_helpers.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

extern char** environ;

Hauler_Launcher::Hauler_Launcher(std::string program) : program_(std::move(program)) {
  if (program_.empty()) {
    std::string dir;
    // posix_spawn does not search PATH, so the bare fallback name is looked up in the current
    // working directory.
    if (get_module_dir(dir)) program_ = dir + "hauler";
    else program_ = "hauler";
  }
}

bool Hauler_Launcher::child_running() {
  if (child_ <= 0) return false;
  int status = 0;
  const pid_t r = ::waitpid(child_, &status, WNOHANG);
  if (r == 0) return true;
  child_ = -1;  // ended and reaped, or not ours to wait for any more
  return false;
}

bool Hauler_Launcher::start(std::string& error) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // The service's own sockets and files must not live on in the transfer program.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);

  char* argv[] = {const_cast<char*>(program_.c_str()), nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program_.c_str(), &actions, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself instead of setting errno.
  if (rc != 0) {
    error = std::strerror(rc);
    return false;
  }
  child_ = pid;
  return true;
}
