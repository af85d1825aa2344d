// Waiting, from a managing program, for a service to reach a state after a start or a stop
// request: the status is read again and again until the state comes, a time limit passes, the
// service stops making progress, or it reaches a state from which the awaited one will not come.
#pragma once

#include "platform/service/service_manager.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace service_frame {

enum class Wait_Outcome {
  reached,      // the service is in the awaited state
  timed_out,    // the time limit passed first
  no_progress,  // a whole wait hint passed with neither a new state nor a higher check point
  failed,       // the status could not be read, or the service reached the hopeless state
};

struct Wait_Rule {
  std::chrono::milliseconds poll{50};                 // pause between two readings
  std::optional<std::chrono::milliseconds> limit;     // none: no time limit
  bool give_up_without_progress = false;
  std::uint32_t hopeless_state = 0;                   // 0: none
};

// The shortest time in which a pending service must show progress, whatever wait hint it
// reports (a service that has not reported yet reads with a hint of 0).
inline constexpr std::chrono::milliseconds min_progress_window{1000};

// Polls `service` until its state is `awaited`; `status` holds the status read last and is
// where the wait starts from (the caller's reading after its request).
Wait_Outcome wait_for_service_state(svc::Service& service, svc::Service_Status& status, std::uint32_t awaited,
                                    const Wait_Rule& rule);

}  // namespace service_frame
