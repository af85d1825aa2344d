// The library's entry points: each one is a thin C face over the pieces of this folder.
#include "tools/rigger/rigger.h"

#include "platform/logging/log.h"
#include "tools/rigger/desktop_client.h"
#include "tools/rigger/finish_wait.h"
#include "tools/rigger/message_box.h"
#include "tools/rigger/program_runner.h"
#include "tools/rigger/program_windows.h"
#include "tools/rigger/seedhost_service.h"
#include "tools/rigger/system_processes.h"

using rigger::Missing_Service;
using rigger::seedhost;
using rigger::seedhost_update;

namespace {

// Buffer sizes that the callers promise.
constexpr std::size_t result_buffer = 8;
constexpr std::size_t path_buffer = 260;

// Its address names the file of this library, whose tree is the install the scripts stop.
const char library_anchor = 0;

// The logger is made on the first call rather than while the library loads, and the language makes
// that first call safe between threads.
log4cplus::Logger& rigger_exports_logger() {
  static log4cplus::Logger l = kxlog::get("rigger");
  return l;
}

// A null argument from a C caller turns into an empty string here, so start_program is not handed
// a null pointer.
const char* text_or_empty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

extern "C" {

// A null binary_path is accepted: install_service puts an empty string in its place.
int install_seedhost(const char* binary_path) { return rigger::install_service(seedhost, binary_path); }
int install_seedhostupdate(const char* binary_path) { return rigger::install_service(seedhost_update, binary_path); }
int start_seedhost(void) { return rigger::start_service(seedhost); }
int start_seedhostupdate(void) { return rigger::start_service(seedhost_update); }
// The stop_ and un_stop_ entries do the same work and return the same codes; the flag only decides
// whether a service that cannot be opened also brings up a message before the -2.
int stop_seedhost(void) { return rigger::stop_service(seedhost, false); }
int stop_seedhostupdate(void) { return rigger::stop_service(seedhost_update, false); }
int un_stop_seedhost(void) { return rigger::stop_service(seedhost, true); }
int un_stop_seedhostupdate(void) { return rigger::stop_service(seedhost_update, true); }
// When the service cannot be opened this entry returns 0, while the three below return -1, the un_
// pair with a message as well.
int unstall_seedhost(void) { return rigger::remove_service(seedhost, Missing_Service::success); }
int unstall_seedhostupdate(void) { return rigger::remove_service(seedhost_update, Missing_Service::failure); }
int un_unstall_seedhost(void) { return rigger::remove_service(seedhost, Missing_Service::failure_with_message); }
int un_unstall_seedhostupdate(void) {
  return rigger::remove_service(seedhost_update, Missing_Service::failure_with_message);
}

// A null result only skips the copy: quit_desktop_client runs all the same and its code is
// returned.
int QuitVod(char* result) {
  std::string text;
  int code = rigger::quit_desktop_client(text);
  if (result != nullptr) rigger::copy_bounded(text, result, result_buffer);
  return code;
}

// The 0 says nothing about the windows; this entry and Quitseedhostmonitor differ only in the flag
// they pass.
int Quitseedhostm(void) {
  rigger::close_platform_windows(false);
  return 0;
}

int Quitseedhostmonitor(void) {
  rigger::close_platform_windows(true);
  return 0;
}

// The result is 0 even when setup_path gives an empty text, so a caller learns of that only from
// the buffer.
int GetSetupPath(char* path) {
  KX_LOG_DEBUG(rigger_exports_logger(), "rigger: GetSetupPath.");
  std::string setup = rigger::setup_path();
  if (path != nullptr) rigger::copy_bounded(setup, path, path_buffer);
  KX_LOG_DEBUG(rigger_exports_logger(), setup);
  return 0;
}

int FinishSetup(void) { return 0; }

// The tree is looked up before the start, so -1 means that no program was started. -3 means that
// the start itself failed; any other outcome is the result of wait_until_finished.
int ExecUntilFinish(const char* program, const char* parameters) {
  const std::string tree = rigger::install_tree_of(&library_anchor);
  if (tree.empty()) {
    KX_LOG_WARN(rigger_exports_logger(), "ExecUntilFinish: the install tree of this library cannot be found");
    return -1;
  }
  pid_t pid = rigger::start_program(text_or_empty(program), text_or_empty(parameters), false);
  if (pid < 0) return -3;
  return rigger::wait_until_finished(pid, tree, rigger::finish_wait_limit());
}

// 0 means that the program was started and waited for; how it ended is not passed on to the
// caller.
int ExecWaitHide(const char* program, const char* parameters) {
  pid_t pid = rigger::start_program(text_or_empty(program), text_or_empty(parameters), true);
  if (pid < 0) return -3;
  rigger::wait_for_program(pid);
  return 0;
}

}  // extern "C"
