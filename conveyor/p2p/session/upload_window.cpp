#include "conveyor/p2p/session/upload_window.h"

#include <algorithm>
#include <ctime>

Upload_Window& Upload_Window::instance() {
  static Upload_Window window;
  return window;
}

std::uint32_t Upload_Window::monotonic_tick() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
}

Upload_Window::Upload_Window(Tick tick) : tick_(std::move(tick)) { window_start_ = tick_(); }

std::uint32_t Upload_Window::current_speed() {
  const std::uint32_t now = tick_();
  std::lock_guard<std::mutex> guard(lock_);
  // The distance either way, so a tick that wrapped still counts as close.
  if (std::min<std::uint32_t>(now - window_start_, window_start_ - now) >= 100) {
    window_bytes_ = 0;
    window_start_ = now;
  }
  return window_bytes_;
}

void Upload_Window::add_send_bytes(std::uint32_t n) {
  std::lock_guard<std::mutex> guard(lock_);
  // Saturates: a window that wrapped would read as nearly empty and lift the limit.
  window_bytes_ = n > UINT32_MAX - window_bytes_ ? UINT32_MAX : window_bytes_ + n;
}
