/*
 * Keeps each thread's last error as a number with an optional detail, and maps errno values to
 * these numbers and the numbers to text. A failing operation stores both halves and its caller
 * reads them back on the same thread. The state is thread local, so it needs no lock, and one
 * thread cannot read another's failure.
 */
#include "platform/service/service_error.h"

#include <cerrno>

namespace svc {

namespace {

// A later success does not reset the pair by itself: it stays until the next set_last_error on
// this thread.
thread_local uint32_t last_code = ERROR_SUCCESS;
thread_local std::string last_detail;

}  // namespace

uint32_t get_last_error() { return last_code; }

std::string last_error_message() {
  // Code 1060 with the detail demo gives "error 1060: the service is not installed (demo)"; an
  // empty detail leaves the parentheses out.
  std::string text = "error " + std::to_string(last_code) + ": " + error_text(last_code);
  if (!last_detail.empty()) text += " (" + last_detail + ")";
  return text;
}

std::string last_error_detail() { return last_detail; }

// Replaces both halves, so a call without a detail also clears the one an earlier failure left.
void set_last_error(uint32_t code, std::string detail) {
  last_code = code;
  last_detail = std::move(detail);
}

// Returns string literals, so the pointer stays valid and is not null even for an unlisted number.
const char* error_text(uint32_t code) {
  switch (code) {
    case ERROR_SUCCESS: return "the operation completed successfully";
    case ERROR_FILE_NOT_FOUND: return "the file was not found";
    case ERROR_ACCESS_DENIED: return "access is denied";
    case ERROR_INVALID_HANDLE: return "the handle is invalid";
    case ERROR_INVALID_DATA: return "the data is invalid";
    case ERROR_INVALID_PARAMETER: return "a parameter is invalid";
    case ERROR_DISK_FULL: return "there is not enough space on the disk";
    case ERROR_INVALID_NAME: return "the service name is invalid";
    case ERROR_BAD_EXE_FORMAT: return "the program cannot be run";
    case ERROR_OPERATION_ABORTED: return "the operation was abandoned by its caller";
    case ERROR_BADDB: return "the service registry is corrupt";
    case ERROR_INVALID_SERVICE_CONTROL: return "the control is not valid for this service";
    case ERROR_SERVICE_REQUEST_TIMEOUT: return "the service did not respond in time";
    case ERROR_SERVICE_ALREADY_RUNNING: return "an instance of the service is already running";
    case ERROR_SERVICE_DISABLED: return "the service is disabled";
    case ERROR_SERVICE_DOES_NOT_EXIST: return "the service is not installed";
    case ERROR_SERVICE_CANNOT_ACCEPT_CTRL: return "the service cannot accept the control now";
    case ERROR_SERVICE_NOT_ACTIVE: return "the service has not been started";
    case ERROR_FAILED_SERVICE_CONTROLLER_CONNECT:
      return "the service process could not connect to the service manager";
    case ERROR_SERVICE_SPECIFIC_ERROR: return "the service returned a service-specific error";
    case ERROR_PROCESS_ABORTED: return "the service process terminated unexpectedly";
    case ERROR_SERVICE_MARKED_FOR_DELETE: return "the service is marked for deletion";
    case ERROR_SERVICE_EXISTS: return "the service already exists";
    case ERROR_DUPLICATE_SERVICE_NAME:
      return "the name is already used as a service name or display name";
    case ERROR_INTERNAL_ERROR: return "internal error";
    default: return "unknown error";
  }
}

// Several errno values share one number and unlisted ones become 1359, so the exact cause survives
// only if the caller puts it into the detail, as the launcher does with strerror.
uint32_t error_from_errno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT:
    case ENOTDIR: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENOEXEC:
    case EISDIR: return ERROR_BAD_EXE_FORMAT;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    default: return ERROR_INTERNAL_ERROR;
  }
}

}  // namespace svc
