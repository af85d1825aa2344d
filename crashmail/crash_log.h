// The log mode: "CrashMail.log" beside the host program, with the library loads (dlopen) and
// thread starts (pthread_create) of every loaded object, caught by redirecting their entries in
// the objects' global offset tables to logging forms.
#pragma once

#include <string>

namespace crashmail {

// Creates the log anew, logs "Log Begin" and redirects the two functions.
void start_crash_log();

// One line: "hh:mm:ss [tttt]   text\r\n", at most 2048 bytes.
void crash_log_line(const std::string& text);

}  // namespace crashmail
