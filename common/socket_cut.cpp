#include "common/socket_cut.h"

#include <sys/socket.h>

bool Socket_Cut::attach(int socket) {
  std::lock_guard<std::mutex> hold(lock_);
  if (cut_) return false;
  socket_ = socket;
  return true;
}

void Socket_Cut::detach(int socket) {
  std::lock_guard<std::mutex> hold(lock_);
  if (socket_ == socket) socket_ = -1;
}

void Socket_Cut::cut() {
  std::lock_guard<std::mutex> hold(lock_);
  cut_ = true;
  // A connect still in its handshake is abandoned too, and its wait woken.
  if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
}

void Socket_Cut::reset() {
  std::lock_guard<std::mutex> hold(lock_);
  cut_ = false;
}

bool Socket_Cut::is_cut() const {
  std::lock_guard<std::mutex> hold(lock_);
  return cut_;
}
