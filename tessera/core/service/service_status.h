// The publish service's side of the service manager: its names, the status it reports, its
// control handler and the way anything asks it to stop.
//
// Threads: the control handler runs on the program's main thread (the dispatcher's), start-up
// and shutdown on the service thread; both report through the one status handle.
#pragma once

#include <cstdint>

namespace publish_service {

inline constexpr const char* service_name = "QUMAPublishService";
inline constexpr const char* display_name = "QUMA Publish Service";
inline constexpr const char* description = "TovrinQUMA发行服务";
// The daemon service, whose stop ends this one.
inline constexpr const char* daemon_service_name = "QUMADaemonService";

// Exit codes reported with the stopped state.
inline constexpr std::uint32_t exit_network_startup_failed = 10001;
inline constexpr std::uint32_t exit_config_load_failed = 10002;

// Wait hint of the pending reports, milliseconds.
inline constexpr std::uint32_t pending_wait_hint = 5000;

// Registers service_ctrl_handler under the service name and records start pending. False with
// the service manager's last error set.
bool register_service_ctrl_handler();

// Sends the status (win32 exit code 1066 when a specific code is given). When the report fails
// the service is asked to stop and false is returned.
bool report_service_status(std::uint32_t state, std::uint32_t exit_code, std::uint32_t specific_code,
                           std::uint32_t check_point, std::uint32_t wait_hint);

// Stop and shutdown: records stop pending, reports it with check point 1 and stops the
// service; every other control re-reports the recorded state.
void service_ctrl_handler(std::uint32_t control);

// Ends the event loop of the process (also before it runs: it then returns at once). Safe from
// any thread.
void stop_service();

// Prints "terminateService !" with the code and reports stopped with it.
void terminate_service(std::uint32_t code);

void record_state(std::uint32_t state);
std::uint32_t recorded_state();

// Whether the service has been asked to stop.
bool stop_requested();

// The port status bytes that the monitor listener's server information shows.
std::uint8_t cdn_port_status();
std::uint8_t query_port_status();
void set_cdn_port_status(std::uint8_t status);
void set_query_port_status(std::uint8_t status);

// Set when a worker thread did not end at shutdown: the process must then end without running
// its exit code under that thread.
void note_worker_left_running();
bool worker_left_running();

}  // namespace publish_service
