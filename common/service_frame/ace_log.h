// The ACE log of a service program: standard error always, and in the service run a log file
// of its own, emptied at each start. ACE keeps the output stream per thread, so a thread that
// logs for the service takes the settings of the thread that opened the log.
#pragma once

#include <ostream>
#include <string>

namespace service_frame {

// Opens the ACE log under `program_name` with standard error and, when `file` can be opened
// for writing (emptied), that file as a second output owned by the log. False when the file
// could not be opened: the log then writes to standard error only.
bool open_ace_log(const char* program_name, const std::string& file);

// The calling thread's ACE log output, to be taken over by another thread.
class Ace_Log_Settings {
 public:
  static Ace_Log_Settings of_this_thread();
  // Makes the calling thread log to the same stream (which stays owned by its first thread).
  void apply_to_this_thread() const;

 private:
  std::ostream* stream_ = nullptr;
};

// Logs "<what>: <text of the service manager's last error>" at LM_ERROR, the line that ACE's
// "%p" gives for a system error.
void log_last_service_error(const char* what);

}  // namespace service_frame
