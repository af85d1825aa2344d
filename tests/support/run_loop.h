// Runs an event loop on the test's thread in short turns until a condition holds, for tests of
// classes whose results come back through the loop.
#pragma once

#include "platform/proactor/proactor.h"

#include <chrono>
#include <functional>

namespace kxtest {

// False when the condition still does not hold after the limit (a hang, not a slow machine).
inline bool run_loop_until(proactor::Proactor& loop, const std::function<bool()>& condition,
                           std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= give_up) return false;
    ACE_Time_Value turn(0, 20000);
    loop.run_event_loop(turn);
  }
}

}  // namespace kxtest
