// Running programs: hidden and waited for, and waited for until no process of the system is
// left. The process scan reads /proc, so the wait runs in a PID namespace of its own, where it
// sees only the test's processes (other tests on this machine run the real services).
#include "rigger_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

extern char** environ;

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether this machine lets the test make a PID namespace with its own /proc.
bool namespaces_allowed(std::string& reason) {
  Rigger_Run probe = run_program("/usr/bin/unshare", {"--pid", "--fork", "--mount-proc", "true"});
  reason = "unshare --pid --fork --mount-proc is not permitted here: " + probe.err;
  return probe.exit_code == 0;
}

pid_t spawn(const std::vector<std::string>& words) {
  std::vector<std::string> copy = words;
  std::vector<char*> argv;
  for (std::string& w : copy) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0) << words[0];
  return pid;
}

// A program of the given name that runs until its fifo gets a writer and is closed: a copy of
// cat reading the fifo.
std::string held_program(const std::string& dir, const std::string& name) {
  fs::create_directories(dir);
  fs::copy_file("/bin/cat", dir + "/" + name);
  EXPECT_EQ(::mkfifo((dir + "/hold").c_str(), 0600), 0);
  return dir + "/" + name;
}

void release(const std::string& dir) {
  int fd = ::open((dir + "/hold").c_str(), O_WRONLY);
  ::close(fd);
}

bool runs_as(pid_t pid, const std::string& name) {
  std::error_code ec;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).filename() == name;
}

}  // namespace

TEST(ExecWaitHide, RunsTheProgramSilentlyWithItsSplitParametersUntilItEnds) {
  kxtest::Temp_Dir dir;
  const std::string target = dir.file("a file");
  Rigger_Run run = run_rigger({"ExecWaitHide", "/usr/bin/touch", "\"" + target + "\""});
  EXPECT_EQ(run.out, "0\n");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(fs::exists(target));

  Rigger_Run echo = run_rigger({"ExecWaitHide", "/bin/echo", "never shown"});
  EXPECT_EQ(echo.out, "0\n");
  EXPECT_EQ(echo.err, "");

  Rigger_Run missing = run_rigger({"ExecWaitHide", dir.file("none"), "-i"});
  EXPECT_EQ(missing.out, "-3\n");
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(run_rigger({"ExecUntilFinish", dir.file("none")}).out, "-3\n");
}

TEST(ExecUntilFinish, WaitsWhileASystemProcessRunsAndSeesOnlyItsOwnNamespace) {
  std::string reason;
  if (!namespaces_allowed(reason)) GTEST_SKIP() << reason;
  kxtest::Temp_Dir dir;
  const std::string d = dir.path().string();

  // Outside the namespace a "tessera" runs throughout: the scan inside must not see it.
  const std::string outer = held_program(d + "/outer", "tessera");
  pid_t outer_pid = spawn({outer, d + "/outer/hold"});
  ASSERT_TRUE(kxtest::wait_for([&] { return runs_as(outer_pid, "tessera"); }));

  // Inside: a "TESSERA" that runs until released, then the wait.
  held_program(d + "/inner", "TESSERA");
  const std::string script =
      "d=$1; \"$d/inner/TESSERA\" \"$d/inner/hold\" & "
      "until grep -qx TESSERA /proc/[0-9]*/comm 2>/dev/null; do sleep 0.01; done; "
      "\"$2\" ExecUntilFinish /usr/bin/touch \"\\\"$d/ran\\\"\" > \"$d/result\"; echo $? > \"$d/exit\"";
  pid_t ns = spawn({"/usr/bin/unshare", "--pid", "--fork", "--mount-proc", "/bin/sh", "-c", script, "sh", d,
                    RIGGER_PROGRAM});
  ASSERT_TRUE(kxtest::wait_for([&] { return fs::exists(d + "/ran"); })) << "the program never ran";
  // The program has ended; three scans later the wait still holds.
  for (int i = 0; i < 15; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_FALSE(fs::exists(d + "/exit")) << "returned while TESSERA ran: " << read_file(d + "/result");
  }
  release(d + "/inner");
  ASSERT_TRUE(kxtest::wait_for([&] { return read_file(d + "/exit") == "0\n"; })) << read_file(d + "/exit");
  EXPECT_EQ(read_file(d + "/result"), "1\n");
  EXPECT_TRUE(runs_as(outer_pid, "tessera"));

  release(d + "/outer");
  ::waitpid(outer_pid, nullptr, 0);
  ::waitpid(ns, nullptr, 0);
}
