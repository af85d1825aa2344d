// Single_Instance: keeps a second copy of the console from starting. The first copy holds an
// exclusive flock on "<name>.lock" for its whole run and listens on the local socket
// "<name>.sock" beside it; a later copy finds the lock taken, sends "activate" over the socket
// (the first copy then raises its window) and ends. The folder is $XDG_RUNTIME_DIR (the user's
// own), else the temporary folder with the user id in the names. A socket file left by a copy
// that died is removed only by the holder of the lock, so a starting copy never removes the
// socket of one that runs.
#pragma once

#include "platform/logging/log.h"

#include <functional>
#include <memory>
#include <string>

class QLocalServer;

class Single_Instance {
 public:
  KX_CLASS_LOGGER("global")

  static constexpr const char* k_mutex_name = "QUMA Monitor {CD2C3C5B-60FC-4a58-B049-0B0CD632268F}";
  static constexpr const char* k_activate = "activate";

  enum class Start { first, second };

  // `prefix`: the lock and socket paths without their ".lock"/".sock" ending.
  explicit Single_Instance(std::string prefix = default_prefix());
  ~Single_Instance();
  Single_Instance(const Single_Instance&) = delete;
  Single_Instance& operator=(const Single_Instance&) = delete;

  // "$XDG_RUNTIME_DIR/<mutex name>", else "<temp folder>/<mutex name>-<uid>".
  static std::string default_prefix();

  // Takes the lock. `second` only when another copy holds it; any other failure (the folder
  // cannot be written, say) lets this copy run as the first, without the activation socket.
  // Needs a Q(Core)Application for the socket.
  Start acquire();
  // Called (GUI thread) for every "activate" that a later copy sends.
  void on_activate(std::function<void()> handler) { on_activate_ = std::move(handler); }
  // A later copy: sends "activate" to the first one, waiting up to `timeout_ms` for its socket
  // (a first copy may still be starting). False when it could not be delivered.
  bool activate_running(int timeout_ms = 3000);

  std::string lock_path() const { return prefix_ + ".lock"; }
  std::string socket_path() const { return prefix_ + ".sock"; }

 private:
  void listen();

  std::string prefix_;
  int lock_fd_ = -1;
  std::unique_ptr<QLocalServer> server_;
  std::function<void()> on_activate_;
};
