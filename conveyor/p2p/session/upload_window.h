// The process-wide upload speed window shared by every session: bytes of file data sent since
// the window started. The window is a tenth of a second, so a limit in bytes per second allows
// a tenth of it per window. It is reset only when read 100 ms or more after it started.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

class Upload_Window {
 public:
  // Milliseconds of a monotonic clock, wrapping at 2^32.
  using Tick = std::function<std::uint32_t()>;

  static Upload_Window& instance();
  static std::uint32_t monotonic_tick();

  explicit Upload_Window(Tick tick = &Upload_Window::monotonic_tick);

  // The window's bytes, after starting a new window when the tick has moved 100 ms or more
  // (either way) from the window's start.
  std::uint32_t current_speed();
  void add_send_bytes(std::uint32_t n);

 private:
  Tick tick_;
  std::mutex lock_;                   // guards the two fields below
  std::uint32_t window_start_ = 0;    // tick
  std::uint32_t window_bytes_ = 0;
};
