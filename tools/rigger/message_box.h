// The operator's messages. There are no message boxes here: a box is the line
// "<caption>: <text>" on standard error, and a question with OK and Cancel is asked on the
// terminal (standard input) when there is one, and answered Cancel when there is none (a package
// installed without a terminal must not hang on a question nobody sees).
#pragma once

#include <cstdint>
#include <string>

namespace rigger {

// The error code that a box shows: the last failure on this thread of a service call (the
// service manager's error number) or of a system call (errno).
void clear_last_error();
void note_service_error();
void note_system_error(int err);
std::uint32_t last_error();

// Shows message followed directly by "错误码: " and last_error().
void message_box(const std::string& caption, const std::string& message);

// True for OK.
bool ask_ok_cancel(const std::string& caption, const std::string& question);

}  // namespace rigger
