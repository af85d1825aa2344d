/*
 * Builds a throwaway registry under /tmp, runs real service processes against it and clears them
 * away afterwards. make_registry turns the test process into the adopter of detached processes,
 * exports the registry path for the svcctl runs and opens the manager on which install creates
 * services. Service states change in other processes, so the waiting helpers poll every 10 ms up
 * to a deadline. TearDown ends the processes first, then reads their sanitizer reports, and
 * removes the folder last.
 */
#include "service_fixture.h"

#include "platform/service/key_value_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<pid_t> own_children() {
  std::vector<pid_t> children;
  DIR* proc = ::opendir("/proc");
  while (dirent* e = ::readdir(proc)) {
    // Entries such as "self" or "." convert to 0 and are skipped.
    pid_t pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    // Plain reads: a process may vanish while it is read (ESRCH).
    std::string text;
    int err = 0;
    svc::read_small_file("/proc/" + std::string(e->d_name) + "/stat", 4096, text, err);
    // The program name stands in parentheses and may itself contain spaces or ')', so the last one
    // is searched. In "12 (a) b) S 7" the text after it gives state S and parent 7. A process that
    // vanished leaves no ')' and is skipped.
    size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    fields >> state >> parent;
    if (parent == ::getpid()) children.push_back(pid);
  }
  ::closedir(proc);
  return children;
}

}  // namespace

void Service_Test::make_registry(bool long_path) {
  // Service processes are started detached; adopting them lets the test end and reap them.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  // A test may call this again after SetUp; the folder of the first call would otherwise stay
  // behind.
  if (!dir_.empty()) fs::remove_all(dir_);
  char tmpl[] = "/tmp/svc-test-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  dir_ = tmpl;
  // The long form has 20 + 1 + 120 = 141 characters, more than the 108 bytes a Linux socket
  // address has for its path.
  root_ = dir_ + (long_path ? "/" + std::string(120, 'r') : "/registry");
  bin_ = dir_ + "/bin";
  fs::create_directories(bin_);
  ::setenv("SVCCTL_ROOT", root_.c_str(), 1);
  scm_ = svc::open_sc_manager(root_);
  ASSERT_TRUE(scm_) << svc::last_error_message();
}

void Service_Test::TearDown() {
  // Killing a process hands its own children to this one, so they appear only in the next scan.
  // The rounds go on until none is left, at most 50 times.
  for (int round = 0; round < 50; ++round) {
    std::vector<pid_t> children = own_children();
    if (children.empty()) break;
    for (pid_t pid : children) ::kill(pid, SIGKILL);
    for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
  }
  scm_.reset();
  std::error_code ec;
  report_dirs_.push_back(bin_);
  for (const std::string& folder : report_dirs_) {
    // With the error code given, a folder that does not exist yields no entries instead of
    // throwing.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      if (entry.path().filename().string().find(".sanitizer") == std::string::npos) continue;
      std::ifstream in(entry.path());
      std::string report(std::istreambuf_iterator<char>(in), {});
      // A process ended here while its leak check ran leaves notes but no finding.
      if (report.find("ERROR: ") != std::string::npos || report.find("runtime error") != std::string::npos ||
          report.find("WARNING: ThreadSanitizer") != std::string::npos)
        ADD_FAILURE() << "service process report:\n" << report;
    }
  }
  if (!dir_.empty()) fs::remove_all(dir_);
}

std::unique_ptr<svc::Service> Service_Test::install(const std::string& name, const std::string& script,
                                                    uint32_t start_type) {
  std::string program = bin_ + "/" + name;
  // Throws when the link exists, so a name can be installed once per registry folder.
  fs::create_symlink(SVC_TEST_SERVICE, program);
  std::ofstream(program + ".script") << script;
  auto service = svc::create_service(*scm_, {name, name + " display", "test service " + name, program, start_type});
  // A fatal assertion cannot be used in a function that returns a value, so after a failure the
  // caller receives null and has to check it.
  EXPECT_TRUE(service) << svc::last_error_message();
  return service;
}

svc::Service_Status Service_Test::wait_for(svc::Service& service,
                                           const std::function<bool(const svc::Service_Status&)>& done) {
  svc::Service_Status status;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!svc::query_service_status(service, status)) {
      ADD_FAILURE() << "query failed: " << svc::last_error_message();
      return status;
    }
    // Returns the very status that satisfied the condition; a new query could already show a later
    // one.
    if (done(status)) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "service " << service.name() << " stuck in state " << status.current_state << " check point "
                << status.check_point;
  return status;
}

// Polling sees only what holds at the moment of a query, so a state that lasts less than the 10 ms
// pause can be missed. Wait for states in which the service stays.
svc::Service_Status Service_Test::wait_for_state(svc::Service& service, uint32_t state) {
  return wait_for(service, [state](const svc::Service_Status& s) { return s.current_state == state; });
}

void Service_Test::touch(const std::string& name, const std::string& suffix) {
  std::ofstream(bin_ + "/" + name + suffix) << "\n";
}

std::string Service_Test::events(const std::string& name) {
  // A file that does not exist yet reads as empty text, so callers can poll this before the
  // service has logged anything.
  std::ifstream in(bin_ + "/" + name + ".events");
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool Service_Test::process_ended(pid_t pid, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    pid_t r = ::waitpid(pid, nullptr, WNOHANG);
    // ECHILD counts as ended, because an earlier call may already have reaped the process.
    if (r == pid || (r < 0 && errno == ECHILD)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

pid_t Service_Test::start_supervisor(const std::string& output) {
  // The actions run in order in the child: standard output is opened on the file first, then
  // standard error becomes a copy of it.
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::string program = SVCCTL_PROGRAM;
  std::string mode = "supervise";
  char* argv[] = {program.data(), mode.data(), nullptr};
  pid_t pid = -1;
  // posix_spawn returns its error instead of setting errno. Passing environ hands on SVCCTL_ROOT.
  const int err = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(err, 0) << std::strerror(err);
  return err == 0 ? pid : -1;
}

int Service_Test::exit_code_of(pid_t pid, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // A process reaped elsewhere never matches here, so the call lasts the whole limit and gives
    // -1; do not use it after process_ended.
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

Service_Test::Run Service_Test::svcctl(const std::string& args) {
  return run_command(std::string(SVCCTL_PROGRAM) + " " + args);
}

Service_Test::Run Service_Test::run_command(const std::string& command_line) {
  // The redirection binds to the last command only: in "a; b" the errors of a are not captured.
  std::string command = command_line + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string output;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
  int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}
