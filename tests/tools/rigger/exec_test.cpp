// Running programs: hidden and waited for, and waited for until no program of the system is left
// in the install tree of the rigger that waits. Each test runs a copy of rigger in a tree of its
// own; the system's programs are stand-ins (copies of cat, named as the system's programs) that
// run until the test releases them. Other tests on this machine run the real services from
// other trees: they must never hold these waits.
#include "rigger_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>

namespace fs = std::filesystem;

extern char** environ;

namespace {

// A program of the given name in the folder that runs until released: a copy of cat reading
// the folder's fifo "hold".
struct Held_Program {
  Held_Program(const std::string& dir, const std::string& name) : path(dir + "/" + name), fifo(dir + "/hold." + name) {
    fs::create_directories(dir);
    fs::copy_file("/bin/cat", path);
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  }
  ~Held_Program() { release(); }

  void start() {
    std::vector<char*> argv{path.data(), fifo.data(), nullptr};
    ASSERT_EQ(::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ), 0) << path;
    running = true;
    ASSERT_TRUE(kxtest::wait_for([&] {
      std::error_code ec;
      return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string().starts_with(path);
    })) << path << " did not start";
  }
  // Opening the fifo for writing and closing it ends cat, once cat has it open (a program that
  // another one started may not have got that far yet).
  void release() {
    if (!running) return;
    running = false;
    EXPECT_TRUE(kxtest::wait_for([&] {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
      return fd >= 0;
    })) << path << " never opened its fifo";
    if (pid > 0) ::waitpid(pid, nullptr, 0);
  }

  std::string path;
  std::string fifo;
  pid_t pid = -1;      // when the test started it
  bool running = false;
};

// A tree with its own copy of rigger and its library.
struct Rigger_Tree {
  explicit Rigger_Tree(const fs::path& root) : root(root.string()), bin(root.string() + "/bin"), rigger(bin + "/rigger") {
    fs::create_directories(bin);
    const fs::path built = fs::path(RIGGER_PROGRAM).parent_path();
    fs::copy_file(RIGGER_PROGRAM, rigger);
    fs::copy_file(built / "librigger.so", bin + "/librigger.so");
  }
  Rigger_Run run(const std::vector<std::string>& args, const std::string& limit) const {
    return run_program(rigger, args, {"RIGGER_WAIT_SECONDS=" + limit});
  }

  std::string root;
  std::string bin;
  std::string rigger;
};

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

TEST(ExecUntilFinish, WaitsOnlyForTheSystemProgramsOfItsOwnTree) {
  kxtest::Temp_Dir dir;
  const Rigger_Tree tree(dir.path() / "tree");
  // Not a reason to wait: the system's programs of another tree (one whose name begins like this
  // tree's), and another program of this tree.
  Held_Program other_tessera(dir.file("tree2/bin"), "tessera");
  Held_Program other_sentinel(dir.file("elsewhere"), "sentinel");
  Held_Program console(tree.bin, "lookout");
  for (Held_Program* p : {&other_tessera, &other_sentinel, &console}) ASSERT_NO_FATAL_FAILURE(p->start());
  // A wait that would hold on any of them ends at its limit with -10, not in a hang.
  Rigger_Run free = tree.run({"ExecUntilFinish", "/usr/bin/touch", "\"" + dir.file("ran") + "\""}, "120");
  EXPECT_EQ(free.out, "1\n") << free.err;
  EXPECT_EQ(free.exit_code, 0);
  EXPECT_TRUE(fs::exists(dir.file("ran")));

  // A program of this tree, in any letter case, holds the wait, also once its file was replaced
  // (as an upgrade replaces it); and so does an updater.
  for (const char* name : {"TESSERA", "sentinel", "setupu_"}) {
    Held_Program own(tree.bin, name);
    ASSERT_NO_FATAL_FAILURE(own.start());
    if (std::string(name) == "sentinel") fs::remove(own.path);
    auto waiting = std::async(std::launch::async, [&] { return tree.run({"ExecUntilFinish", "/bin/true"}, "120"); });
    // Three scans later the wait still holds.
    if (waiting.wait_for(std::chrono::milliseconds(1500)) != std::future_status::timeout) {
      ADD_FAILURE() << "returned while " << name << " ran: " << waiting.get().out;
      continue;
    }
    own.release();
    Rigger_Run ended = waiting.get();
    EXPECT_EQ(ended.out, "1\n") << name << ": " << ended.err;
  }
}

TEST(ExecUntilFinish, GivesUpAtItsLimitAndSaysWhatStillRuns) {
  kxtest::Temp_Dir dir;
  const Rigger_Tree tree(dir.path() / "tree");
  Held_Program conveyor(tree.bin, "conveyor");
  ASSERT_NO_FATAL_FAILURE(conveyor.start());
  Rigger_Run left = tree.run({"ExecUntilFinish", "/bin/true"}, "1");
  EXPECT_EQ(left.out, "-10\n");
  EXPECT_EQ(left.exit_code, 1);
  EXPECT_NE(left.err.find("WARN  ExecUntilFinish: still running after 1 s: " + conveyor.path + " (pid " +
                          std::to_string(conveyor.pid) + "); not waiting longer"),
            std::string::npos)
      << left.err;
  conveyor.release();

  // The started program itself is waited for within the same limit (and left running: it writes
  // elsewhere, so that this test's reading of rigger's output ends with rigger).
  Held_Program slow(dir.file("elsewhere"), "setup");
  slow.running = true;
  Rigger_Run started = tree.run(
      {"ExecUntilFinish", "/bin/sh", "-c \"exec " + slow.path + " " + slow.fifo + " >/dev/null 2>&1\""}, "1");
  EXPECT_EQ(started.out, "-10\n");
  EXPECT_NE(started.err.find("still runs after 1 s; not waiting longer"), std::string::npos) << started.err;

  // A limit that is not a whole number of seconds in range is the default, with a warning.
  for (const char* wrong : {"abc", "0", "3601", "+5", "5s"}) {
    Rigger_Run run = tree.run({"ExecUntilFinish", "/bin/true"}, wrong);
    EXPECT_EQ(run.out, "1\n") << wrong;
    EXPECT_NE(run.err.find(std::string("RIGGER_WAIT_SECONDS=") + wrong + " is not a whole number of seconds from 1 to "
                                                                            "3600; 60 s it is"),
              std::string::npos)
        << run.err;
  }
}
