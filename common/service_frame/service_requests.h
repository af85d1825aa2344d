// A neighbouring service seen through the service manager by its name, the way the programs
// that watch or manage one another use it: its state, and a start or a stop that then waits
// for the wanted state. Each call opens the registry and the service anew.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace service_frame {

// The service's state (1 to 7), or 0 when it cannot be read: the service is not installed or
// the registry cannot be opened. `wait_hint` gets the wait hint the service reported last.
std::uint32_t query_service_state(const std::string& name, std::chrono::milliseconds* wait_hint = nullptr);

// Asks the manager to start the service without arguments, then waits until it runs, `limit`
// passes (none: no limit) or it stops making progress. False when the request was refused (the
// manager's last error says why); the outcome of the wait does not change the result.
bool start_service_and_wait(const std::string& name, std::optional<std::chrono::milliseconds> limit);

// Sends the stop control, then waits in the same way for the stopped state.
bool stop_service_and_wait(const std::string& name, std::optional<std::chrono::milliseconds> limit);

}  // namespace service_frame
