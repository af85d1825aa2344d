// Starts a service program the way the manager does: detached in a session of its own, with
// standard input and output on /dev/null, a fixed environment and no descriptor of the caller
// but the two it is meant to have:
//   fd 3  the service lock, locked, held by the service for its whole life
//   fd 4  the ready socket, on which its dispatcher says it is there
// The environment carries the marker that the service's dispatcher checks.
#pragma once

#include <sys/types.h>

#include <string>

namespace svc {

// Environment of a service process.
inline constexpr const char* env_root = "SVCCTL_ROOT";
inline constexpr const char* env_service = "SVCCTL_SERVICE";  // the marker: the service's name
inline constexpr const char* env_lock_fd = "SVCCTL_LOCK_FD";
inline constexpr const char* env_ready_fd = "SVCCTL_READY_FD";

class Service_Launcher {
 public:
  // Spawns the program (through an intermediate process, so that the caller has no child to
  // reap). On success gives the service's process id and the caller's end of the ready socket.
  // False with the thread's last error set (the program is missing, cannot be run, ...).
  static bool launch(const std::string& program, const std::string& service_name, const std::string& root,
                     int lock_fd, pid_t& pid, int& ready_fd);

  // Waits until the service's dispatcher says it is there. False when the process closed the
  // socket (it ended, or it is not a service) or the time ran out.
  static bool wait_ready(int ready_fd, int timeout_ms);
};

}  // namespace svc
