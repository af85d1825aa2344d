// Socket_Cut: lets one thread end the blocking socket calls of another. The thread that owns a
// socket attaches it while it connects, sends and receives, and detaches it before it closes
// it; `cut` shuts the attached socket down, so that a connect, send or receive waiting on it
// returns at once with a failure, and refuses every socket attached after it until `reset`.
// The descriptor is only touched under the lock while attached: a cut never reaches a number
// that was closed and perhaps given to another file.
#pragma once

#include <mutex>

class Socket_Cut {
 public:
  // False (nothing attached) once cut.
  bool attach(int socket);
  // Nothing when `socket` is not the one attached.
  void detach(int socket);
  void cut();
  void reset();
  bool is_cut() const;

 private:
  mutable std::mutex lock_;
  int socket_ = -1;  // the attached socket, -1 for none
  bool cut_ = false;
};
