/*
 * Waits in two stages against one deadline: first for the started child through waitpid, then for
 * the system's programs below the install tree through repeated process listings. The second stage
 * catches programs that the child left running behind it, which waitpid cannot see. The deadline
 * is taken from a steady clock, so setting the system time does not move it.
 */
#include "tools/rigger/finish_wait.h"

#include "platform/logging/log.h"
#include "tools/rigger/system_processes.h"

#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

namespace rigger {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto process_poll = std::chrono::milliseconds(500);
constexpr auto program_poll = std::chrono::milliseconds(50);

log4cplus::Logger& finish_wait_logger() {
  static log4cplus::Logger l = kxlog::get("rigger");
  return l;
}

// False when the program still runs at the deadline.
bool program_ended(pid_t pid, Clock::time_point deadline) {
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    // WNOHANG gives 0 while the child runs. An error other than EINTR, such as ECHILD when there
    // is no such child, means there is nothing to wait for and counts as ended.
    if (done == pid || (done < 0 && errno != EINTR)) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(program_poll);
  }
}

// Both tests must hold: a system program of another tree is left out, and so is an unrelated
// program inside this one.
std::vector<Running_Program> system_programs_below(const std::vector<Running_Program>& running,
                                                   const std::string& tree) {
  std::vector<Running_Program> found;
  for (const Running_Program& p : running) {
    if (is_system_program(p.name) && is_inside(p.path, tree)) found.push_back(p);
  }
  return found;
}

}  // namespace

std::chrono::seconds finish_wait_limit() {
  const char* text = std::getenv(wait_limit_variable);
  if (text == nullptr || *text == '\0') return default_wait_limit;
  // Digits only: from_chars of an unsigned number takes no sign and no blank.
  unsigned seconds = 0;
  const char* end = text + std::strlen(text);
  const auto [rest, error] = std::from_chars(text, end, seconds);
  // The whole text must be used up: "60s" stops before the end and "3601" is out of range, so both
  // give the default, as does a number too large for unsigned.
  if (error == std::errc() && rest == end && seconds >= 1 && seconds <= 3600) return std::chrono::seconds(seconds);
  KX_LOG_WARN(finish_wait_logger(), wait_limit_variable << "=" << text << " is not a whole number of seconds from 1 to 3600; "
                                                        << default_wait_limit.count() << " s it is");
  return default_wait_limit;
}

int wait_until_finished(pid_t started, const std::string& tree, std::chrono::seconds limit) {
  // Set once for both stages: with a limit of 60 s and a child that runs 45 s, 15 s remain for the
  // others.
  const Clock::time_point deadline = Clock::now() + limit;
  if (!program_ended(started, deadline)) {
    KX_LOG_WARN(finish_wait_logger(), "ExecUntilFinish: the started program (pid " << started << ") still runs after "
                                                                                    << limit.count() << " s; not waiting longer");
    return -10;
  }
  std::vector<Running_Program> running;
  for (;;) {
    if (!list_running_programs(running)) return -1;
    const std::vector<Running_Program> left = system_programs_below(running, tree);
    if (left.empty()) return 1;
    const Clock::time_point now = Clock::now();
    // Checked only after a listing, so programs that ended just before the deadline still give 1.
    if (now >= deadline) {
      std::ostringstream names;
      for (const Running_Program& p : left) names << " " << p.path << " (pid " << p.pid << ")";
      KX_LOG_WARN(finish_wait_logger(), "ExecUntilFinish: still running after " << limit.count() << " s:" << names.str()
                                                                                  << "; not waiting longer");
      return -10;
    }
    // The last sleep is cut to the time left: 200 ms before the deadline it sleeps 200 ms, then
    // lists once more.
    std::this_thread::sleep_for(std::min<Clock::duration>(process_poll, deadline - now));
  }
}

}  // namespace rigger
