/*
 * Polls a service's status until the awaited state comes or there is a reason to give up. Each
 * round judges the reading in hand before it sleeps and reads again, so a status that already
 * matches returns without a pause. Success is tested first and therefore wins over a limit that
 * has just expired.
 */
#include "common/service_frame/service_wait.h"

#include <algorithm>
#include <thread>

namespace service_frame {

Wait_Outcome wait_for_service_state(svc::Service& service, svc::Service_Status& status, std::uint32_t awaited,
                                    const Wait_Rule& rule) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  Clock::time_point last_progress = start;
  std::uint32_t last_state = status.current_state;
  std::uint32_t last_check_point = status.check_point;
  for (;;) {
    if (status.current_state == awaited) return Wait_Outcome::reached;
    if (rule.hopeless_state != 0 && status.current_state == rule.hopeless_state) return Wait_Outcome::failed;
    const Clock::time_point now = Clock::now();
    if (rule.limit && now - start >= *rule.limit) return Wait_Outcome::timed_out;
    if (rule.give_up_without_progress) {
      // A new state is progress even when its check point is lower, since the count may restart;
      // within one state only a higher check point is.
      if (status.current_state != last_state || status.check_point > last_check_point) {
        last_state = status.current_state;
        last_check_point = status.check_point;
        last_progress = now;
      } else {
        // A hint of 5000 allows five seconds since the last progress; a hint of 200 is raised to
        // 1000.
        auto window = std::max<std::chrono::milliseconds>(std::chrono::milliseconds(status.wait_hint),
                                                          min_progress_window);
        if (now - last_progress >= window) return Wait_Outcome::no_progress;
      }
    }
    auto pause = rule.poll;
    if (rule.limit) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*rule.limit - (now - start));
      // With 20 ms left and a poll of 50 the pause is 20. The floor of 1 avoids a zero pause when
      // the remainder rounds down, and std::clamp requires poll to be no less than that.
      pause = std::clamp(left, std::chrono::milliseconds(1), pause);
    }
    std::this_thread::sleep_for(pause);
    if (!svc::query_service_status(service, status)) return Wait_Outcome::failed;
  }
}

}  // namespace service_frame
