// Every refusal of the manager and the dispatcher in its case, and malformed registry files.
#include "service_fixture.h"

#include "platform/service/service_dispatcher.h"
#include "platform/service/service_launcher.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace svc;
namespace fs = std::filesystem;

// install() gives alpha the display name "alpha display", so the first four cases collide with one
// of its two names from either side: service names and display names share one name space. Each
// later case breaks a single field of an otherwise acceptable configuration, which ties the
// expected error to that field.
TEST_F(Service_Test, InstallRefusesTakenNamesAndBadParameters) {
  auto first = install("alpha");
  ASSERT_TRUE(first);
  struct Case {
    const char* what;
    Service_Config config;
    uint32_t error;
  } cases[] = {
      {"same name", {"alpha", "other display", "", "/bin/true", 3}, ERROR_SERVICE_EXISTS},
      {"display name taken", {"beta", "alpha display", "", "/bin/true", 3}, ERROR_DUPLICATE_SERVICE_NAME},
      {"display name is a service name", {"beta", "alpha", "", "/bin/true", 3}, ERROR_DUPLICATE_SERVICE_NAME},
      {"name is a display name", {"alpha display", "x", "", "/bin/true", 3}, ERROR_DUPLICATE_SERVICE_NAME},
      {"path separator", {"a/b", "x", "", "/bin/true", 3}, ERROR_INVALID_NAME},
      {"backslash", {"a\\b", "x", "", "/bin/true", 3}, ERROR_INVALID_NAME},
      {"dot dot", {"..", "x", "", "/bin/true", 3}, ERROR_INVALID_NAME},
      {"hidden", {".lock", "x", "", "/bin/true", 3}, ERROR_INVALID_NAME},
      {"line break", {"a\nb", "x", "", "/bin/true", 3}, ERROR_INVALID_NAME},
      {"empty", {"", "x", "", "/bin/true", 3}, ERROR_INVALID_NAME},
      {"too long", {std::string(256, 'n'), "x", "", "/bin/true", 3}, ERROR_INVALID_NAME},
      {"relative program", {"beta", "x", "", "bin/true", 3}, ERROR_INVALID_PARAMETER},
      {"start type 1", {"beta", "x", "", "/bin/true", 1}, ERROR_INVALID_PARAMETER},
      {"start type 5", {"beta", "x", "", "/bin/true", 5}, ERROR_INVALID_PARAMETER},
  };
  // The names beta and x recur across the cases, so a refused creation that still left an entry
  // behind could turn a later case's error into a duplicate one.
  for (const Case& c : cases) {
    EXPECT_FALSE(create_service(*scm_, c.config)) << c.what;
    EXPECT_EQ(get_last_error(), c.error) << c.what;
  }
  // A refusal must leave no trace: only alpha is listed, and beta, named in several refused cases,
  // can still be created. That last creation also shows that an empty display name is accepted.
  std::vector<std::string> names;
  ASSERT_TRUE(enum_services(*scm_, names));
  EXPECT_EQ(names, std::vector<std::string>{"alpha"});
  EXPECT_TRUE(create_service(*scm_, {"beta", "", "", "/bin/true", 2})) << last_error_message();
}

TEST_F(Service_Test, StartRefusesRunningDisabledMissingAndNonServicePrograms) {
  auto running = install("alpha");
  ASSERT_TRUE(start_service(*running));
  // The second start does not wait for the running state, so a service that is still start pending
  // is refused in the same way as a running one.
  EXPECT_FALSE(start_service(*running));
  EXPECT_EQ(get_last_error(), ERROR_SERVICE_ALREADY_RUNNING);

  auto disabled = install("beta", "", SERVICE_DISABLED);
  EXPECT_FALSE(start_service(*disabled));
  EXPECT_EQ(get_last_error(), ERROR_SERVICE_DISABLED);
  // The change is made through the handle whose start was just refused, and that handle then
  // starts the service without being reopened.
  ASSERT_TRUE(change_service_config(*disabled, SERVICE_AUTO_START));
  EXPECT_TRUE(start_service(*disabled)) << last_error_message();

  struct Case {
    const char* program;
    uint32_t error;
  } cases[] = {
      {"/nonexistent/program", ERROR_FILE_NOT_FOUND},
      {"plain.txt", ERROR_ACCESS_DENIED},                      // not executable
      {"/bin/true", ERROR_SERVICE_REQUEST_TIMEOUT},            // runs, but never connects
      {"other", ERROR_SERVICE_REQUEST_TIMEOUT},                // a service of another name
  };
  // The link points to the real test service, but the entry that uses it is called broken3, so the
  // program runs under a name that is not its own.
  fs::create_symlink(SVC_TEST_SERVICE, bin_ + "/other");
  std::ofstream(bin_ + "/plain.txt") << "text\n";
  fs::permissions(bin_ + "/plain.txt", fs::perms::owner_read | fs::perms::owner_write);
  int n = 0;
  for (const Case& c : cases) {
    std::string name = "broken" + std::to_string(n++);
    // create_service demands an absolute path, so "plain.txt" becomes bin_ + "/plain.txt", while
    // "/bin/true" is used as it stands. Whether the program exists or can be executed is only
    // found out by the start, which is why every creation here has to succeed.
    std::string program = c.program[0] == '/' ? c.program : bin_ + "/" + c.program;
    auto service = create_service(*scm_, {name, name, "", program, SERVICE_DEMAND_START});
    ASSERT_TRUE(service) << last_error_message();
    EXPECT_FALSE(start_service(*service)) << c.program;
    EXPECT_EQ(get_last_error(), c.error) << c.program << ": " << last_error_message();
    // A failed start is also kept in the service's status: it reads as stopped with the start's
    // own error as exit code. For the missing program both the last error and win32_exit_code are
    // ERROR_FILE_NOT_FOUND.
    Service_Status status;
    ASSERT_TRUE(query_service_status(*service, status));
    EXPECT_EQ(status.current_state, SERVICE_STOPPED) << c.program;
    EXPECT_EQ(status.win32_exit_code, c.error) << c.program;
  }
}

// A caller that is going away ends start's wait for a program that never reaches the manager
// (30 s otherwise): 995, and the process is left running, start pending, to start on its own.
TEST_F(Service_Test, AbandonedStartLeavesTheProcessStarting) {
  const std::string program = bin_ + "/silent.sh";
  // exec turns the shell into sleep under the same process id, so one process stays alive. Its 60
  // s outlast the start's own wait, which leaves the callback as the only thing that can end that
  // wait early.
  std::ofstream(program) << "#!/bin/sh\nexec sleep 60\n";
  fs::permissions(program, fs::perms::owner_all);
  auto service = create_service(*scm_, {"silent", "silent", "", program, SERVICE_DEMAND_START});
  ASSERT_TRUE(service) << last_error_message();
  int asked = 0;
  // The callback is asked again and again during the wait and answers false, false, true. A count
  // of exactly 3 shows that the wait ends at the first true and does not ask once more.
  EXPECT_FALSE(start_service(*service, [&] { return ++asked == 3; }));
  EXPECT_EQ(get_last_error(), ERROR_OPERATION_ABORTED) << last_error_message();
  EXPECT_EQ(asked, 3);
  Service_Status status;
  ASSERT_TRUE(query_service_status(*service, status));
  // An ended process would read as stopped: its lock would be free.
  EXPECT_EQ(status.current_state, SERVICE_START_PENDING) << "the process was not ended";
}

// The service process's exec error and the intermediate's word about it come on separate
// pipes: a failing exec that wrote first was read as the process id, and the id as its error.
// The race is rare, so the launch is repeated.
TEST_F(Service_Test, AFastFailingExecIsReportedAsItsOwnError) {
  std::ofstream(bin_ + "/plain.txt") << "text\n";
  // Without any execute bit exec fails even for root, so the expected error does not depend on who
  // runs the tests.
  fs::permissions(bin_ + "/plain.txt", fs::perms::owner_read | fs::perms::owner_write);
  // The launcher wants a descriptor for the service's lock. No service state is looked at here, so
  // any open file will do.
  int lock_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lock_fd, 0);
  for (int i = 0; i < 300; ++i) {
    pid_t pid = 0;
    int ready_fd = -1;
    // An assertion stops at the first wrong launch and names its number, instead of repeating the
    // same failure up to 300 times.
    ASSERT_FALSE(Service_Launcher::launch(bin_ + "/plain.txt", "plain", bin_, lock_fd, pid, ready_fd));
    ASSERT_EQ(get_last_error(), ERROR_ACCESS_DENIED) << "launch " << i << ": " << last_error_message();
  }
  ::close(lock_fd);
}

TEST_F(Service_Test, ControlRefusesUnknownCodesAndStoppedServices) {
  auto service = install("alpha");
  Service_Status status;
  // The call fails but still fills in the status, so a caller learns from the refusal itself that
  // the service is stopped.
  EXPECT_FALSE(control_service(*service, SERVICE_CONTROL_STOP, status));
  EXPECT_EQ(get_last_error(), ERROR_SERVICE_NOT_ACTIVE);
  EXPECT_EQ(status.current_state, SERVICE_STOPPED);
  // The service is still stopped, yet these codes give the invalid control error and not
  // ERROR_SERVICE_NOT_ACTIVE: the code is checked before the state.
  for (uint32_t bad : {0u, 6u, 128u}) {
    EXPECT_FALSE(control_service(*service, bad, status));
    EXPECT_EQ(get_last_error(), ERROR_INVALID_SERVICE_CONTROL) << bad;
  }
}

TEST_F(Service_Test, DeleteOfARunningServiceWaitsForItsStop) {
  auto service = install("alpha");
  ASSERT_TRUE(start_service(*service));
  // A service that is start pending refuses controls, so the stop further down needs the running
  // state to be reached first.
  wait_for_state(*service, SERVICE_RUNNING);
  ASSERT_TRUE(delete_service(*service)) << last_error_message();

  // While the process runs, the deletion is only a mark. The mark blocks a second deletion, a
  // configuration change and a new service of the same name, and the last of these reports the
  // mark rather than ERROR_SERVICE_EXISTS.
  EXPECT_FALSE(delete_service(*service));
  EXPECT_EQ(get_last_error(), ERROR_SERVICE_MARKED_FOR_DELETE);
  EXPECT_FALSE(change_service_config(*service, SERVICE_AUTO_START));
  EXPECT_EQ(get_last_error(), ERROR_SERVICE_MARKED_FOR_DELETE);
  EXPECT_FALSE(create_service(*scm_, {"alpha", "again", "", "/bin/true", 3}));
  EXPECT_EQ(get_last_error(), ERROR_SERVICE_MARKED_FOR_DELETE);

  Service_Status status;
  // Stopping is still allowed on a marked service; without that the deletion could not be
  // completed through the manager.
  ASSERT_TRUE(control_service(*service, SERVICE_CONTROL_STOP, status)) << last_error_message();
  // The control returns before the process has ended, so the entry disappears some time later. The
  // loop also leaves at the deadline, hence the separate open after it, which decides the result
  // and sets the last error that is checked.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (open_service(*scm_, "alpha") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(open_service(*scm_, "alpha"));
  EXPECT_EQ(get_last_error(), ERROR_SERVICE_DOES_NOT_EXIST);
  // The old handle outlives the entry and reports it as missing. It is tried before the name is
  // used again, because afterwards an alpha exists once more.
  EXPECT_FALSE(query_service_status(*service, status));
  EXPECT_EQ(get_last_error(), ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_TRUE(create_service(*scm_, {"alpha", "again", "", "/bin/true", 3})) << last_error_message();
}

TEST_F(Service_Test, DeleteOfAStoppedServiceIsAtOnceAndRemovesEverything) {
  auto service = install("alpha");
  ASSERT_TRUE(start_service(*service));
  Service_Status status;
  wait_for_state(*service, SERVICE_RUNNING);
  ASSERT_TRUE(control_service(*service, SERVICE_CONTROL_STOP, status));
  // The deletion must find the service stopped. Any earlier it could merely mark the entry, and
  // the folder would still be there at the next check.
  wait_for_state(*service, SERVICE_STOPPED);
  ASSERT_TRUE(delete_service(*service)) << last_error_message();
  EXPECT_FALSE(fs::exists(root_ + "/alpha"));
  EXPECT_FALSE(open_service(*scm_, "alpha"));
  EXPECT_EQ(get_last_error(), ERROR_SERVICE_DOES_NOT_EXIST);
  // The handle from before the deletion must not bring the service back.
  EXPECT_FALSE(start_service(*service));
  EXPECT_EQ(get_last_error(), ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST_F(Service_Test, ConfigurationChangesAndTextsSurviveTheRegistryFile) {
  // The registry file holds one key=value pair per line and tolerates CR LF ends, so a raw line
  // break would split this value and leave a line without '='. The backslash checks that escaping
  // such characters does not alter a text that already contains one.
  const std::string description = "TovrinQUMA发行服务\nsecond line with a \\ backslash\r";
  auto service = create_service(*scm_, {"alpha", "QUMA Publish Service", description, "/opt/x/bin/tessera", 3});
  ASSERT_TRUE(service) << last_error_message();
  ASSERT_TRUE(change_service_config(*service, SERVICE_AUTO_START));
  // A refused start type must leave the stored one alone; the final check still expects
  // SERVICE_AUTO_START.
  EXPECT_FALSE(change_service_config(*service, 7));
  EXPECT_EQ(get_last_error(), ERROR_INVALID_PARAMETER);
  ASSERT_TRUE(change_service_description(*service, description + "!"));

  // A second manager on the same folder has to get the values from the registry file and not from
  // the first handle. That manager is a temporary, gone at the end of this statement, while the
  // service it opened is used further.
  auto again = open_service(*open_sc_manager(root_), "alpha");
  ASSERT_TRUE(again);
  Service_Config config;
  ASSERT_TRUE(query_service_config(*again, config));
  EXPECT_EQ(config.display_name, "QUMA Publish Service");
  EXPECT_EQ(config.description, description + "!");
  EXPECT_EQ(config.program, "/opt/x/bin/tessera");
  EXPECT_EQ(config.start_type, SERVICE_AUTO_START);
}

TEST_F(Service_Test, MalformedRegistryFilesGiveAClearErrorNamingTheFault) {
  struct Case {
    const char* what;
    std::string config;  // "" leaves the folder without a config file
    uint32_t error;
    const char* detail;
  } cases[] = {
      {"missing file", "", ERROR_SERVICE_DOES_NOT_EXIST, ""},
      {"truncated", "name=alpha\ndisplay_name=A\nprogr", ERROR_BADDB, "line 3: no '='"},
      {"cut before the last keys", "name=alpha\ndisplay_name=A\n", ERROR_BADDB, "'program' is missing"},
      {"unknown key", "name=alpha\ndisplay_name=A\nprogram=/bin/true\nstart_type=3\nstrat=2\n", ERROR_BADDB,
       "unknown key 'strat'"},
      {"repeated key", "name=alpha\nname=alpha\n", ERROR_BADDB, "line 2: key 'name' given twice"},
      {"not a number", "name=alpha\ndisplay_name=A\nprogram=/bin/true\nstart_type=auto\n", ERROR_BADDB,
       "'start_type' is not a number"},
      {"start type out of range", "name=alpha\ndisplay_name=A\nprogram=/bin/true\nstart_type=9\n", ERROR_BADDB,
       "start_type 9"},
      {"number too large", "name=alpha\ndisplay_name=A\nprogram=/bin/true\nstart_type=99999999999\n",
       ERROR_BADDB, "not a number"},
      {"other name", "name=beta\ndisplay_name=A\nprogram=/bin/true\nstart_type=3\n", ERROR_BADDB,
       "does not match"},
      {"relative program", "name=alpha\ndisplay_name=A\nprogram=true\nstart_type=3\n", ERROR_BADDB,
       "absolute"},
      {"oversized", std::string(70000, '#'), ERROR_BADDB, "larger"},
  };
  // Each case starts from an empty folder, so no file of the case before can answer for it. The
  // oversized text consists of '#' only and would otherwise pass as a comment, so its size alone
  // is at fault.
  for (const Case& c : cases) {
    fs::remove_all(root_ + "/alpha");
    fs::create_directories(root_ + "/alpha");
    if (!c.config.empty()) std::ofstream(root_ + "/alpha/config") << c.config;
    EXPECT_FALSE(open_service(*scm_, "alpha")) << c.what;
    EXPECT_EQ(get_last_error(), c.error) << c.what;
    // An empty detail is found at position 0 of any message, so the missing file case checks the
    // error code alone.
    EXPECT_NE(last_error_message().find(c.detail), std::string::npos) << c.what << ": " << last_error_message();
  }
  // Hand-written with CR LF line ends, comments and blanks around keys: accepted.
  std::ofstream(root_ + "/alpha/config", std::ios::trunc)
      << "# edited by hand\r\n name =alpha\r\ndisplay_name=A\r\n\r\nprogram=/bin/true\r\nstart_type= 2 \r\n";
  auto service = open_service(*scm_, "alpha");
  ASSERT_TRUE(service) << last_error_message();
  Service_Config config;
  ASSERT_TRUE(query_service_config(*service, config));
  // " 2 " is read as 2 and "A\r" as "A": blanks around a value and the carriage return are not
  // part of it.
  EXPECT_EQ(config.start_type, SERVICE_AUTO_START);
  EXPECT_EQ(config.display_name, "A");
}

TEST_F(Service_Test, StatusFileLeftByADeadProcessIsSettledAndAGarbledOneOfALiveProcessIsReported) {
  auto service = install("alpha");
  // The service was never started, so the file's claim of a state and a process is stale from the
  // beginning. The lock, not the file, decides whether a process lives.
  std::ofstream(root_ + "/alpha/status") << "state=4\nprocess_id=77\n";  // no process holds the lock
  Service_Status status;
  ASSERT_TRUE(query_service_status(*service, status)) << last_error_message();
  EXPECT_EQ(status.current_state, SERVICE_STOPPED);
  EXPECT_EQ(status.win32_exit_code, ERROR_PROCESS_ABORTED);

  ASSERT_TRUE(start_service(*service));
  wait_for_state(*service, SERVICE_RUNNING);
  // The process now holds the lock, so the file is the only source of its state. "running" is not
  // a number, and the query reports that instead of guessing a state.
  std::ofstream(root_ + "/alpha/status", std::ios::trunc) << "state=running\n";
  EXPECT_FALSE(query_service_status(*service, status));
  EXPECT_EQ(get_last_error(), ERROR_BADDB);
}

TEST_F(Service_Test, ServiceSideCallsOutsideAManagedProcessFail) {
  // Records whether the service main was called although the dispatcher could not connect.
  bool ran = false;
  EXPECT_FALSE(start_service_ctrl_dispatcher({"alpha", [&](int, char**) { ran = true; }}));
  EXPECT_EQ(get_last_error(), ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  EXPECT_FALSE(ran);
  EXPECT_EQ(register_service_ctrl_handler("alpha", [](uint32_t) {}), nullptr);
  EXPECT_EQ(get_last_error(), ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  EXPECT_FALSE(set_service_status(nullptr, Service_Status{}));
  EXPECT_EQ(get_last_error(), ERROR_INVALID_HANDLE);

  // The test service program run by hand says the same and ends.
  fs::create_symlink(SVC_TEST_SERVICE, bin_ + "/byhand");
  Run run{0, ""};
  FILE* pipe = ::popen((bin_ + "/byhand 2>&1").c_str(), "r");
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) run.output.append(buf, n);
  // The output is read to its end before the pipe is closed, so the program can neither block on a
  // full pipe nor lose its reader while it writes.
  run.exit_code = WEXITSTATUS(::pclose(pipe));
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_NE(run.output.find("error 1063"), std::string::npos) << run.output;
}

TEST_F(Service_Test, ServiceThatEndsWithoutAHandlerReadsAsStopped) {
  auto service = install("alpha", "no_handler=1\n");
  ASSERT_TRUE(start_service(*service)) << last_error_message();
  // The start succeeds because the program connects to the manager before it ends. It never
  // reports a stopped state, so the manager supplies one, with ERROR_PROCESS_ABORTED as for a
  // killed process.
  Service_Status status = wait_for_state(*service, SERVICE_STOPPED);
  EXPECT_EQ(status.win32_exit_code, ERROR_PROCESS_ABORTED);
}
