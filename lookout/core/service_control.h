// Starting, stopping and querying a service by name through the project's service manager,
// waiting for the wanted state. The console runs them on the command worker and the GUI
// thread with verbose false; they keep no state and block while they poll.
#pragma once

#include "platform/service/service_types.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

// Waits the given time between two polls of a service's state; true when the caller's thread
// is asked to stop, which ends the poll as a failure. Empty: a plain sleep.
using Poll_Wait = std::function<bool(std::chrono::milliseconds)>;

// True only when the service reached the running state (polled every 500 ms, about five
// minutes at most). A service already running gives false (error 1056). `wait` also ends the
// wait for the new process to reach the service manager (up to 30 s), asked with 0 ms.
bool start_service(const char* name, bool verbose, const Poll_Wait& wait = {});

// True only when the service is stopped at the end (polled every 500 ms, about one minute at
// most). A stopped service gives true at once; a stop-pending one is only waited for.
bool stop_service(const char* name, bool verbose, const Poll_Wait& wait = {});

// True when the status was read.
bool query_service_status(const char* name, svc::Service_Status& status, bool verbose);

// The text and a line end on standard output.
void print_message(const std::string& text);
// The text, ", error_code: ", the code and a line end on standard error.
void print_error(const std::string& text, std::uint32_t code);
