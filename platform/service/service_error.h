// Error numbers of the service manager (the Windows numbers that callers test for) and the
// calling thread's last error, set by every operation that fails.
#pragma once

#include <cstdint>
#include <string>

namespace svc {

inline constexpr uint32_t ERROR_SUCCESS = 0;
inline constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr uint32_t ERROR_INVALID_HANDLE = 6;
inline constexpr uint32_t ERROR_INVALID_DATA = 13;
inline constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr uint32_t ERROR_DISK_FULL = 112;
inline constexpr uint32_t ERROR_INVALID_NAME = 123;
inline constexpr uint32_t ERROR_BAD_EXE_FORMAT = 193;
inline constexpr uint32_t ERROR_OPERATION_ABORTED = 995;
inline constexpr uint32_t ERROR_BADDB = 1009;  // a registry file is missing, truncated or malformed
inline constexpr uint32_t ERROR_INVALID_SERVICE_CONTROL = 1052;
inline constexpr uint32_t ERROR_SERVICE_REQUEST_TIMEOUT = 1053;
inline constexpr uint32_t ERROR_SERVICE_ALREADY_RUNNING = 1056;
inline constexpr uint32_t ERROR_SERVICE_DISABLED = 1058;
inline constexpr uint32_t ERROR_SERVICE_DOES_NOT_EXIST = 1060;
inline constexpr uint32_t ERROR_SERVICE_CANNOT_ACCEPT_CTRL = 1061;
inline constexpr uint32_t ERROR_SERVICE_NOT_ACTIVE = 1062;
inline constexpr uint32_t ERROR_FAILED_SERVICE_CONTROLLER_CONNECT = 1063;
inline constexpr uint32_t ERROR_SERVICE_SPECIFIC_ERROR = 1066;
inline constexpr uint32_t ERROR_PROCESS_ABORTED = 1067;
inline constexpr uint32_t ERROR_SERVICE_MARKED_FOR_DELETE = 1072;
inline constexpr uint32_t ERROR_SERVICE_EXISTS = 1073;
inline constexpr uint32_t ERROR_DUPLICATE_SERVICE_NAME = 1078;
inline constexpr uint32_t ERROR_INTERNAL_ERROR = 1359;

// The last error of the calling thread (0 after nothing failed).
uint32_t get_last_error();

// The last error as a line for people: its number's text and, when the failure had one, the
// detail (which file, which line, which system call).
std::string last_error_message();

// The detail of the last error alone (may be empty).
std::string last_error_detail();

// Sets the calling thread's last error; detail may be empty.
void set_last_error(uint32_t code, std::string detail = {});

// The fixed text of an error number.
const char* error_text(uint32_t code);

// The error number that stands for a C library errno value.
uint32_t error_from_errno(int err);

}  // namespace svc
