/*
 * Turns the numeric state and start type of a service into fixed words for output. Both functions
 * return string literals, so a caller has nothing to free, and a number without a case gives
 * "unknown" rather than null.
 */
#include "platform/service/service_types.h"

namespace svc {

const char* state_name(uint32_t state) {
  switch (state) {
    case SERVICE_STOPPED: return "stopped";
    case SERVICE_START_PENDING: return "start pending";
    case SERVICE_STOP_PENDING: return "stop pending";
    case SERVICE_RUNNING: return "running";
    case SERVICE_CONTINUE_PENDING: return "continue pending";
    case SERVICE_PAUSE_PENDING: return "pause pending";
    case SERVICE_PAUSED: return "paused";
    default: return "unknown";
  }
}

const char* start_type_name(uint32_t start_type) {
  switch (start_type) {
    case SERVICE_AUTO_START: return "automatic";
    case SERVICE_DEMAND_START: return "demand";
    case SERVICE_DISABLED: return "disabled";
    default: return "unknown";
  }
}

}  // namespace svc
