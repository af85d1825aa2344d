/*
 * Writes the operator's messages to standard error and reads answers from the terminal. The error
 * code is kept per thread and changes only through the clear and note functions, so a caller notes
 * a failure before it shows the box.
 */
#include "tools/rigger/message_box.h"

#include "platform/service/service_error.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <iostream>
#include <string>

namespace rigger {

namespace {

thread_local std::uint32_t last_code = 0;

// Drops blanks everywhere, not just at the ends: " O K" becomes "ok".
std::string lower_trimmed(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (!std::isspace(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

}  // namespace

void clear_last_error() { last_code = 0; }
void note_service_error() { last_code = svc::get_last_error(); }
void note_system_error(int err) { last_code = static_cast<std::uint32_t>(err); }
std::uint32_t last_error() { return last_code; }

void message_box(const std::string& caption, const std::string& message) {
  std::cerr << caption << ": " << message << "错误码: " << last_code << std::endl;
}

bool ask_ok_cancel(const std::string& caption, const std::string& question) {
  if (::isatty(STDIN_FILENO) == 0) {
    std::cerr << caption << ": " << question << " [cancel: no terminal to ask on]" << std::endl;
    return false;
  }
  std::cerr << caption << ": " << question << " [OK/cancel] " << std::flush;
  std::string answer;
  // End of input counts as Cancel.
  if (!std::getline(std::cin, answer)) return false;
  answer = lower_trimmed(answer);
  // Enter alone means OK; text that is not listed here means Cancel.
  return answer.empty() || answer == "ok" || answer == "o" || answer == "y" || answer == "yes";
}

}  // namespace rigger
