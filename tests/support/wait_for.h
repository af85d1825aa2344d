// Polls a condition until it holds, for tests whose peers and threads work at their own pace.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace kxtest {

// False when the condition still does not hold after the time-out.
inline bool wait_for(const std::function<bool()>& condition, std::chrono::seconds timeout = std::chrono::seconds(60)) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace kxtest
