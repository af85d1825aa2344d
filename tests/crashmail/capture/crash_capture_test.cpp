// Crash capture end to end: a host program copied with the library into a fresh folder crashes,
// and its parent checks how it died, the detail file, the settings file and the viewer's start.
#include "crashmail/ini/ini_file.h"
#include "tests/crashmail/crash_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using crashtest::read_file;
using crashtest::write_file;

// Moves on one character after each match, so overlapping matches count too.
int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The host's folder: the host, the library, a settings file and a viewer that records its
// arguments. The test process adopts orphans, so that a viewer started by a dying host becomes
// its child and its start (or absence) can be awaited instead of guessed.
class Crash_Host : public ::testing::Test {
 protected:
  // The setting belongs to the whole test process and holds for its later children, so once per
  // suite is enough.
  static void SetUpTestSuite() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

  void SetUp() override {
    // The host looks for the library in its own folder, and the reports are expected there too, so
    // each test gets its own copies.
    fs::copy_file(CRASH_HOST_PATH, dir_.file("crash_host"));
    fs::copy_file(CRASHMAIL_LIBRARY_PATH, dir_.file("libcrashmail.so"));
    // The script writes one argument per line and appends, so a second start would show up as
    // extra lines. It finds its folder from its own path, not from the working directory.
    write_file(dir_.file("CrashMail"), "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$(dirname \"$0\")/viewer.args\"\n");
    fs::permissions(dir_.file("CrashMail"), fs::perms::owner_all);
  }

  // Runs the host to its end; returns the wait status.
  int run(const std::vector<std::string>& args) {
    // The strings own the bytes that argv points to, so the list must be complete before the
    // pointers are taken. Both are built before the fork, leaving the child nothing but system
    // calls.
    std::vector<std::string> all{dir_.file("crash_host")};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
      // The crashes are intended, so the host is kept from leaving core files.
      rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // This is the raw status: the WIF macros must tell a signal from an exit before the number is
    // read.
    return status;
  }

  // Waits for every adopted viewer; the number of them.
  int reap_viewers() {
    // The host was already collected by run, so the children left are viewers. waitpid blocks
    // until each one ends and fails when none remain, so 0 means that no viewer was started, and
    // viewer.args is complete once this returns.
    int count = 0;
    int status = 0;
    while (::waitpid(-1, &status, 0) > 0) ++count;
    return count;
  }

  std::string detail() const { return read_file(dir_.file("BugDetail.dat")); }
  std::string ini_path() const { return dir_.file("CrashMail.ini"); }

  kxtest::Temp_Dir dir_{"crashmail"};
};

// One row of the table: the host's argument, the exception name the report must give, its error
// line and the signal that must end the process.
struct Crash_Case {
  const char* kind;
  const char* type;
  const char* error_line;  // empty: none
  int signal;
};

class Crash_Kinds : public Crash_Host, public ::testing::WithParamInterface<Crash_Case> {};

TEST_P(Crash_Kinds, ReportNamesTheCrashAndTheProcessDiesByItsSignal) {
  const Crash_Case& c = GetParam();
  // The file begins with a comment and holds an outdated [info] and an unrelated [Sender], so the
  // checks can show that the crash replaces the first and leaves the others as they were.
  write_file(ini_path(), "; kept as it is\n[Setting]\nCatchBug=1\nReportUrl=\n\n[info]\nAppName=old\n\n[Sender]\nRetryTimes=2\n");
  int status = run({c.kind});
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
  EXPECT_EQ(WTERMSIG(status), c.signal);
  EXPECT_EQ(reap_viewers(), 1);

  std::string text = detail();
  // rfind from position 0 can match only at the start, so this tests how the text begins.
  EXPECT_EQ(text.rfind("---------------------------Exception---------------------------------\r\nCrash Host 1.2.3.4\r\n", 0), 0u);
  EXPECT_NE(text.find("程序启动时间: "), std::string::npos);
  EXPECT_NE(text.find("崩溃线程ID: "), std::string::npos);
  EXPECT_NE(text.find(std::string("Type: ") + c.type + "\r\nAddress: 0x"), std::string::npos) << text;
  // Kinds without an error line must not have one at all, not even an empty one.
  if (c.error_line[0] != '\0') EXPECT_NE(text.find(std::string(c.error_line) + "\r\n"), std::string::npos) << text;
  else EXPECT_EQ(text.find("Error: "), std::string::npos);
  EXPECT_NE(text.find("RAX: 0x"), std::string::npos);
  EXPECT_NE(text.find("Call stack:\r\n-------------------------------------\r\n0x"), std::string::npos);
  EXPECT_NE(text.find("Modules:\r\n-------------------------------------\r\n[ 0x"), std::string::npos);
  // The library carries the build's version marker; its link time is the file's modification time.
  EXPECT_NE(text.find("libcrashmail.so [1."), std::string::npos) << text;

  crashmail::Ini_File ini;
  ASSERT_TRUE(ini.load(ini_path()));
  EXPECT_EQ(ini.get_string("info", "AppName", ""), "Crash Host");
  EXPECT_EQ(ini.get_string("info", "AppVersion", ""), "1.2.3.4");
  EXPECT_EQ(ini.get_string("info", "DetailPath", ""), dir_.file("BugDetail.dat"));
  // The code is written with 8 digits and the address with 16, padded to a fixed width.
  EXPECT_EQ(ini.get_string("info", "ExceptionCode", "").size(), 8u);
  EXPECT_EQ(ini.get_string("info", "ExceptionAddr", "").size(), 16u);
  EXPECT_EQ(ini.get_string("Sender", "RetryTimes", ""), "2");
  std::string raw = read_file(ini_path());
  // The old section is updated in place; a second [info] appended at the end would make this 2.
  EXPECT_EQ(count_of(raw, "[info]"), 1);
  EXPECT_EQ(raw.rfind("; kept as it is\n[Setting]\nCatchBug=1\nReportUrl=\n", 0), 0u) << raw;

  // The whole file is compared, so this also proves a single start with a single argument.
  EXPECT_EQ(read_file(dir_.file("viewer.args")), "/ini=" + ini_path() + "\n");
}

// The signal alone does not identify the crash: write_null and recursion both end in SIGSEGV,
// throw and abort both in SIGABRT, and the reported type separates them. The lambda names each
// test after its kind.
INSTANTIATE_TEST_SUITE_P(
    Table, Crash_Kinds,
    ::testing::Values(Crash_Case{"write_null", "EXCEPTION_ACCESS_VIOLATION", "Error: Write address 0x0000000000000000", SIGSEGV},
                      Crash_Case{"divide", "EXCEPTION_INT_DIVIDE_BY_ZERO", "", SIGFPE},
                      Crash_Case{"throw", "EXCEPTION_KORVANE", "Error: boom", SIGABRT},
                      Crash_Case{"abort", "Code[0x40000015]", "", SIGABRT},
                      Crash_Case{"recursion", "EXCEPTION_STACK_OVERFLOW", "", SIGSEGV}),
    [](const auto& info) { return std::string(info.param.kind); });

TEST_F(Crash_Host, NamesTheExportedFunctionThatFaulted) {
  run({"write_null"});
  reap_viewers();
  std::string text = detail();
  std::size_t stack = text.find("Call stack:");
  ASSERT_NE(stack, std::string::npos);
  // The search matches the line break in front of the first frame, and adding 2 skips it, so the
  // line starts at the address. The first frame must be the faulting function itself, not a signal
  // handler.
  std::size_t first = text.find("\r\n0x", stack) + 2;
  std::string line = text.substr(first, text.find("\r\n", first) - first);
  EXPECT_NE(line.find("] crash_host: crash_host_write_null[+"), std::string::npos) << line;
}

TEST_F(Crash_Host, SilentModeFixedBySettingsFileIgnoresTheHostAndStartsNoViewer) {
  write_file(ini_path(), "[Setting]\nShowMode=Silent\n");
  // Mode 0 is requested after the initialisation, and the mode in the settings file must still
  // win.
  int status = run({"write_null", "--show", "0"});
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_EQ(reap_viewers(), 0);
  // Silent mode holds back the viewer, not the report.
  EXPECT_NE(detail().find("EXCEPTION_ACCESS_VIOLATION"), std::string::npos);
  crashmail::Ini_File ini;
  ASSERT_TRUE(ini.load(ini_path()));
  EXPECT_EQ(ini.get_string("info", "AppName", ""), "Crash Host");
  EXPECT_EQ(ini.get_string("Setting", "ShowMode", ""), "Silent");
}

TEST_F(Crash_Host, SilentModeSetByTheHostStartsNoViewer) {
  // There is no settings file here to fix the mode, so the host's call decides.
  int status = run({"write_null", "--show", "1"});
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(reap_viewers(), 0);
  EXPECT_TRUE(fs::exists(dir_.file("BugDetail.dat")));
}

TEST_F(Crash_Host, CaptureAndLogOffChangeNothing) {
  // The exact text is kept for the comparison at the end: with capture off, not even an [info]
  // section may be added.
  const std::string settings = "[Setting]\nCatchBug=0\nLog=0\n";
  write_file(ini_path(), settings);
  int status = run({"write_null"});
  ASSERT_TRUE(WIFSIGNALED(status));
  // Without capture the process still dies by the signal of the fault.
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_EQ(reap_viewers(), 0);
  EXPECT_FALSE(fs::exists(dir_.file("BugDetail.dat")));
  EXPECT_FALSE(fs::exists(dir_.file("CrashMail.log")));
  EXPECT_EQ(read_file(ini_path()), settings);
}

// Without a settings file the library writes one with the defaults, which a crash then fills
// in; no temporary file is left beside it.
TEST_F(Crash_Host, AMissingSettingsFileIsWrittenWithTheDefaults) {
  // This run ends without a crash, so the file can only come from loading the library.
  int status = run({"log_only"});
  ASSERT_TRUE(WIFEXITED(status));
  const std::string written = read_file(ini_path());
  EXPECT_EQ(written.rfind("; The crash reporter's settings", 0), 0u) << written;
  crashmail::Ini_File ini;
  ASSERT_TRUE(ini.load(ini_path()));
  // The fallback "?" separates a key that is absent from one that is present but empty, as
  // ShowMode and ReportUrl must be.
  EXPECT_EQ(ini.get_string("Setting", "CatchBug", "?"), "1");
  EXPECT_EQ(ini.get_string("Setting", "Log", "?"), "0");
  EXPECT_EQ(ini.get_string("Setting", "ShowMode", "?"), "");
  EXPECT_EQ(ini.get_string("Setting", "ReportUrl", "?"), "");
  EXPECT_EQ(fs::status(ini_path()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

  // With the file gone, the crashing run has to write the defaults and fill in the crash by
  // itself.
  fs::remove(ini_path());
  status = run({"write_null"});
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(reap_viewers(), 1);
  const std::string crashed = read_file(ini_path());
  // The crashed file must begin with the complete default text, so the crash data comes after it.
  EXPECT_EQ(crashed.rfind(written, 0), 0u) << crashed;
  ASSERT_TRUE(ini.load(ini_path()));
  EXPECT_EQ(ini.get_string("info", "AppName", ""), "Crash Host");
  // A leftover named CrashMail.ini.tmp, for example, would contain the name without being equal to
  // it and fail here.
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "CrashMail.ini" || name.find("CrashMail.ini") == std::string::npos) << name;
  }
}

// Counts the frames between the two headings, or returns -1 if either is absent. The piece starts
// at the heading, so the line break that ends the dashes serves the first frame: a heading
// followed by two address lines gives 2.
int frame_lines(const std::string& text) {
  std::size_t from = text.find("Call stack:\r\n-------------------------------------\r\n");
  std::size_t to = text.find("\r\n\r\nModules:");
  if (from == std::string::npos || to == std::string::npos) return -1;
  return count_of(text.substr(from, to - from), "\r\n0x");
}

TEST_F(Crash_Host, StackLevelIsClampedToFiveToFifty) {
  // With 80 extra calls the stack is deeper than 50 frames, so the limit decides the count and not
  // the end of the stack: 100 becomes 50, and 1 becomes 5.
  run({"write_null", "--level", "100", "--depth", "80"});
  reap_viewers();
  EXPECT_EQ(frame_lines(detail()), 50);
  run({"write_null", "--level", "1", "--depth", "80"});
  reap_viewers();
  // Counting stops at the first Modules heading, so 5 also shows that the second run replaced the
  // report instead of appending to it.
  EXPECT_EQ(frame_lines(detail()), 5);
}

TEST_F(Crash_Host, TwoCrashingThreadsGiveOneReport) {
  // Both threads fault at nearly the same moment, so the reporter is entered twice but may write
  // and start the viewer once.
  int status = run({"two_threads"});
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_EQ(reap_viewers(), 1);
  std::string text = detail();
  EXPECT_EQ(count_of(text, "Type: "), 1);
  EXPECT_EQ(count_of(read_file(dir_.file("viewer.args")), "/ini="), 1);
}

TEST_F(Crash_Host, LogModeListsLaterLibraryLoadsAndThreads) {
  // Capture is off while the log is on, which shows that logging does not depend on it.
  write_file(ini_path(), "[Setting]\nCatchBug=0\nLog=1\n");
  int status = run({"log_only"});
  ASSERT_TRUE(WIFEXITED(status));
  // The host returns 3 or 4 when it cannot load or find the library, so 0 rules those out.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string log = read_file(dir_.file("CrashMail.log"));
  EXPECT_NE(log.find("Log Begin: ThreadId="), std::string::npos) << log;
  EXPECT_NE(log.find("LoadLibraryW: [0x"), std::string::npos) << log;
  EXPECT_NE(log.find("libz.so.1 ["), std::string::npos) << log;
  EXPECT_NE(log.find("CreateThread: [ThreadId = "), std::string::npos) << log;
  EXPECT_NE(log.find("CallStack: Begin"), std::string::npos);
  EXPECT_NE(log.find("CallStack: End"), std::string::npos);
  EXPECT_NE(log.find("]   "), std::string::npos);
}

}  // namespace
