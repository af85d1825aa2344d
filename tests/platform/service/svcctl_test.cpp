// The svcctl tool, run as a program against a registry with real services.
#include "service_fixture.h"
#include "tests/support/wait_for.h"

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

using namespace svc;

// Each test runs svcctl as a separate program through svcctl(), which gives back its exit code and
// output, and checks these against the state that library calls such as query_service_status read
// from the same registry folder, root_. The rows of a table run in order on one registry, so a row
// often expects what an earlier one left behind. A pending state is held by a setting in the
// service's script and let go by creating a file with touch(). The supervisor tests start a
// long-running process, follow its output file and end it with a signal; the signal chosen decides
// what the next supervisor must do.
TEST_F(Service_Test, SvcctlListsQueriesStartsAndStops) {
  auto auto_service = install("alpha", "", SERVICE_AUTO_START);
  auto demand = install("beta");

  // The order of the rows matters. The second "start beta" gets 1056 because the first left it
  // running, the queries need it running to show state 4, and the second "stop beta" gets 1062
  // because the first one ended it. Exit code 1 means a well-formed command failed, 2 that the
  // command line itself was refused.
  struct Step {
    const char* args;
    int exit_code;
    const char* output;
  } steps[] = {
      {"list", 0, "alpha\tstopped\tautomatic\talpha display\nbeta\tstopped\tdemand\tbeta display\n"},
      {"start beta", 0, "beta: running\n"},
      {"start beta", 1, "svcctl: start beta: error 1056: an instance of the service is already running"},
      {"query beta", 0, "state: 4 (running)\nprocess id: "},
      {"query beta", 0, "description: test service beta\nprogram: "},
      {"stop beta", 0, "beta: stopped, exit code 0\n"},
      {"stop beta", 1, "svcctl: stop beta: error 1062"},
      {"query nosuch", 1, "svcctl: query nosuch: error 1060: the service is not installed"},
      {"start ../x", 1, "error 123"},
      {"", 2, "usage: svcctl"},
      {"start", 2, "usage: svcctl"},
      {"list extra", 2, "usage: svcctl"},
      {"restart beta", 2, "usage: svcctl"},
  };
  for (const Step& step : steps) {
    Run run = svcctl(step.args);
    EXPECT_EQ(run.exit_code, step.exit_code) << step.args << "\n" << run.output;
    // The expected text may stand anywhere in the output, so a row can end just before a part that
    // differs from run to run, such as the number after "process id: ".
    EXPECT_NE(run.output.find(step.output), std::string::npos) << step.args << "\n" << run.output;
  }
}

TEST_F(Service_Test, SvcctlBootStartsAutomaticServicesOnly) {
  auto auto_service = install("alpha", "", SERVICE_AUTO_START);
  auto demand = install("beta");
  auto disabled = install("gamma", "", SERVICE_DISABLED);
  // Creating delta succeeds although its program does not exist; the lack shows only at the start,
  // as error 2. It gives boot one automatic service that fails beside one that works.
  auto broken = create_service(*scm_, {"delta", "delta", "", "/nonexistent", SERVICE_AUTO_START});

  Run run = svcctl("boot");
  EXPECT_EQ(run.exit_code, 1) << run.output;  // delta cannot start
  EXPECT_NE(run.output.find("alpha: started, running\n"), std::string::npos) << run.output;
  // The last number counts the services of automatic start whether or not they started: alpha and
  // delta make 2, of which only alpha is in "1 started". Beta (demand) and gamma (disabled) are
  // not counted.
  EXPECT_NE(run.output.find("boot: 1 started, 0 already running, 2 with automatic start in " + root_),
            std::string::npos) << run.output;
  EXPECT_NE(run.output.find("svcctl: boot delta: error 2"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("beta"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("gamma"), std::string::npos) << run.output;
  // The second boot below must find alpha running to count it as already running.
  wait_for_state(*auto_service, SERVICE_RUNNING);
  Service_Status status;
  ASSERT_TRUE(query_service_status(*demand, status));
  EXPECT_EQ(status.current_state, SERVICE_STOPPED);

  // With delta gone nothing fails any more, so the exit code turns from 1 to 0. Alpha still runs
  // from the first boot, which gives 0 started, 1 already running and 1 automatic.
  ASSERT_TRUE(delete_service(*broken));
  run = svcctl("boot");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output, "alpha: already running\nboot: 0 started, 1 already running, 1 with automatic start in " +
                            root_ + "\n");
}

TEST_F(Service_Test, SvcctlStopRightAfterBootFindsTheServiceRunning) {
  // Three start-pending reports come before running. If boot returned during them, the stop below
  // would also print that it waits for the start, and the exact comparison of its output would
  // fail.
  auto service = install("alpha", "start_checkpoints=3\n", SERVICE_AUTO_START);
  Run run = svcctl("boot");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  run = svcctl("stop alpha");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output, "alpha: stopped, exit code 0\n");
}

TEST_F(Service_Test, SvcctlStopAutomaticStopsWhatBootStarted) {
  auto automatic = install("alpha", "", SERVICE_AUTO_START);
  auto stopped = install("beta", "", SERVICE_AUTO_START);
  auto demand = install("gamma");
  // After these steps alpha is automatic and running, beta automatic but already stopped, and
  // gamma running but of demand start. Only alpha meets both conditions for stop-automatic.
  ASSERT_EQ(svcctl("boot").exit_code, 0);
  ASSERT_EQ(svcctl("stop beta").exit_code, 0);
  ASSERT_TRUE(start_service(*demand));
  wait_for_state(*demand, SERVICE_RUNNING);

  Run run = svcctl("stop-automatic");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  // The whole output is compared, so a line about beta, already stopped, or about gamma would fail
  // the test.
  EXPECT_EQ(run.output, "alpha: stopped, exit code 0\n");
  Service_Status status;
  ASSERT_TRUE(query_service_status(*demand, status));
  EXPECT_EQ(status.current_state, SERVICE_RUNNING);
}

TEST_F(Service_Test, SvcctlConfigSetsTheStartTypeThatQueryShows) {
  auto service = install("alpha");
  // The start type carries over from row to row: 2, then 4, then 3. The four rows after that are
  // refused or name another service, so each expects the 3 that the "start= demand" row set. That
  // row reaches svcctl as two arguments, "start=" and "demand", and is accepted; "start=" with
  // nothing after it is a usage error.
  struct Case {
    const char* args;
    int exit_code;
    const char* output;
    const char* query;  // the start type line of a query afterwards
  } cases[] = {
      {"config alpha start=auto", 0, "alpha: start type automatic\n", "start type: 2 (automatic)\n"},
      {"config alpha start=disabled", 0, "alpha: start type disabled\n", "start type: 4 (disabled)\n"},
      {"config alpha start= demand", 0, "alpha: start type demand\n", "start type: 3 (demand)\n"},
      {"config alpha start=boot", 2, "start type 'boot' is not auto, demand or disabled", "start type: 3 (demand)\n"},
      {"config alpha start=", 2, "usage: svcctl", "start type: 3 (demand)\n"},
      {"config alpha auto", 2, "usage: svcctl", "start type: 3 (demand)\n"},
      {"config nosuch start=auto", 1, "svcctl: config nosuch: error 1060", "start type: 3 (demand)\n"},
  };
  for (const Case& c : cases) {
    Run run = svcctl(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.args << "\n" << run.output;
    EXPECT_NE(run.output.find(c.output), std::string::npos) << c.args << "\n" << run.output;
    // The query follows failed commands too, so one that reported an error but changed alpha all
    // the same would be noticed.
    run = svcctl("query alpha");
    EXPECT_NE(run.output.find(c.query), std::string::npos) << c.args << "\n" << run.output;
  }
  // Alpha was installed with demand start, so boot starts it only if it reads the type that config
  // stored.
  ASSERT_EQ(svcctl("config alpha start=auto").exit_code, 0);
  EXPECT_NE(svcctl("boot").output.find("alpha: started, running\n"), std::string::npos);
}

TEST_F(Service_Test, SvcctlListAndQueryCreateNothing) {
  // An empty registry stays empty; a missing one is not made.
  for (const std::string args : {"list", "query alpha"}) {
    Run run = svcctl(args);
    // Listing no services is a success, while a query for a name that is not there fails.
    EXPECT_EQ(run.exit_code, args == "list" ? 0 : 1) << args << "\n" << run.output;
    EXPECT_TRUE(std::filesystem::is_empty(root_)) << args;
  }
  const std::string missing = dir_ + "/missing";
  // The variable is set for this one command, so svcctl looks at the missing folder while the
  // fixture's own registry stays as it is.
  Run run = run_command("SVCCTL_ROOT=" + missing + " " + SVCCTL_PROGRAM + " list");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output, "");
  run = run_command("SVCCTL_ROOT=" + missing + " " + SVCCTL_PROGRAM + " query alpha");
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_NE(run.output.find("error 1060"), std::string::npos) << run.output;
  EXPECT_FALSE(std::filesystem::exists(missing));

  // A service that died without reporting stopped reads as stopped (1067); a query leaves its
  // files as they were.
  auto service = install("alpha", "", SERVICE_DEMAND_START);
  ASSERT_TRUE(start_service(*service));
  wait_for_state(*service, SERVICE_RUNNING);
  Service_Status status;
  ASSERT_TRUE(query_service_status(*service, status));
  ::kill(static_cast<pid_t>(status.process_id), SIGKILL);
  // kill() only sends the signal. The process must be gone before the query, which could otherwise
  // still find it running.
  ASSERT_TRUE(process_ended(static_cast<pid_t>(status.process_id)));
  // The bytes are read after the death and just before the query. Svcctl has to work out "stopped"
  // and 1067 without storing that result in the status file.
  std::ifstream before_in(root_ + "/alpha/status");
  const std::string before((std::istreambuf_iterator<char>(before_in)), {});
  run = svcctl("query alpha");
  EXPECT_NE(run.output.find("state: 1 (stopped)\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("win32 exit code: 1067\n"), std::string::npos) << run.output;
  std::ifstream after_in(root_ + "/alpha/status");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after_in)), {}), before);
}

// A stop of a service that is still starting, or already stopping (asked by another manager),
// waits for that and ends with the service stopped, so that what follows finds it stopped.
TEST_F(Service_Test, SvcctlStopDuringAPendingStateWaitsAndEndsStopped) {
  // The name is also the service's name and selects the branch below. The release suffix is added
  // to it, so the service "starting" waits for starting.go and "stopping" for stopping.release.
  struct Case {
    const char* name;
    const char* script;
    const char* release;  // the file that ends the pending state
    const char* waiting;  // what svcctl prints while it waits
  } cases[] = {
      {"starting", "hold_start=1\n", ".go", "starting: start pending, waiting for the start to finish"},
      {"stopping", "hold_stop=1\n", ".release", "stopping: stop pending, waiting for the stop to finish"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto service = install(c.name, c.script);
    ASSERT_TRUE(start_service(*service));
    // This stop, sent through the library, plays the other manager. The service has to be running
    // first so that its handler is registered and takes the control.
    if (std::string(c.name) == "stopping") {
      wait_for_state(*service, SERVICE_RUNNING);
      Service_Status status;
      ASSERT_TRUE(control_service(*service, SERVICE_CONTROL_STOP, status)) << last_error_message();
    }
    // Svcctl must meet the pending state itself; if it came earlier or later it might have nothing
    // to wait for and never print the waiting line.
    wait_for_state(*service, std::string(c.name) == "stopping" ? SERVICE_STOP_PENDING : SERVICE_START_PENDING);
    const std::string out = dir_ + "/" + c.name + ".out";
    // The stop blocks until the release file exists, and this thread is the one that creates it,
    // so svcctl needs a thread of its own. Its output goes to a file because it has to be read
    // while the command still runs.
    auto stopping = std::async(std::launch::async, [&] { return svcctl(std::string("stop ") + c.name + " > " + out); });
    ASSERT_TRUE(kxtest::wait_for([&] {
      std::ifstream in(out);
      return std::string((std::istreambuf_iterator<char>(in)), {}).find(c.waiting) != std::string::npos;
    }));
    // The service is let go only after the waiting line was seen, which proves that svcctl waited
    // rather than arrived late.
    touch(c.name, c.release);
    // get() returns once svcctl has ended, so the file read next holds everything it printed.
    Run run = stopping.get();
    EXPECT_EQ(run.exit_code, 0) << run.output;
    std::ifstream in(out);
    const std::string printed((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(printed.find(std::string(c.name) + ": stopped, exit code 0\n"), std::string::npos) << printed << run.output;
    // Code 0 shows that the service ended by its own stopped report; a killed one would read 1067.
    EXPECT_EQ(wait_for_state(*service, SERVICE_STOPPED).win32_exit_code, 0u);
  }
}

TEST_F(Service_Test, SvcctlHelpNamesEveryCommandAndTheRegistry) {
  for (const char* args : {"--help", "-h"}) {
    Run run = svcctl(args);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    // The help must name the registry in use, here root_, and also the fixed path /var/lib/svcctl,
    // although SVCCTL_ROOT points elsewhere.
    for (const std::string& text : std::vector<std::string>{"svcctl list", "svcctl query NAME", "svcctl start NAME", "svcctl stop NAME",
                                    "svcctl config NAME start=auto|demand|disabled", "svcctl boot",
                                    "svcctl stop-automatic", "svcctl supervise", "SVCCTL_ROOT",
                                    "registry folder: " + root_, "/var/lib/svcctl"})
      EXPECT_NE(run.output.find(text), std::string::npos) << args << ": " << text << "\n" << run.output;
  }
}

TEST_F(Service_Test, SvcctlStartReportsAServiceThatStopsWhileStarting) {
  // With no_handler=1 the service's main function returns before any report, so it never gets to
  // running. The start must report that end as a failure instead of waiting for a state that will
  // not come.
  auto service = install("alpha", "no_handler=1\n");
  Run run = svcctl("start alpha");
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_NE(run.output.find("the service stopped, exit code 1067"), std::string::npos) << run.output;
}

TEST_F(Service_Test, SvcctlReportsAMalformedEntryInListAndGoesOn) {
  auto good = install("alpha");
  std::filesystem::create_directories(root_ + "/beta");
  // The entry is written by hand with a name line only, so reading it fails on the missing
  // display_name. Alpha must still be listed, and the exit code 1 tells that the list has a bad
  // entry.
  std::ofstream(root_ + "/beta/config") << "name=beta\n";
  Run run = svcctl("list");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.output.find("alpha\tstopped\tdemand\talpha display\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("beta\terror 1009: the service registry is corrupt"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("'display_name' is missing"), std::string::npos) << run.output;
}

namespace {

// A file that does not exist yet gives an empty string, so a caller can poll a supervisor's output
// before the supervisor has created it.
std::string file_text(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A few of the supervisor's rounds (one a second), for what must not happen in them.
void let_rounds_pass() { std::this_thread::sleep_for(std::chrono::seconds(3)); }

}  // namespace

// The supervisor boots the automatic services, starts again one that was killed, leaves alone
// one stopped by request and the services of demand start, and stops the automatic ones when it
// is asked to end.
TEST_F(Service_Test, SvcctlSuperviseRestartsAKilledAutomaticServiceAndKeepsStopsAsked) {
  auto alpha = install("alpha", "", SERVICE_AUTO_START);
  auto beta = install("beta", "", SERVICE_AUTO_START);
  auto gamma = install("gamma");
  const std::string out = dir_ + "/supervise.out";
  const pid_t supervisor = start_supervisor(out);
  ASSERT_GT(supervisor, 0);
  // The process id is kept because the state alone cannot show a restart: right after the kill the
  // service may still read as running. A different id is the proof.
  const pid_t alpha_pid = static_cast<pid_t>(wait_for_state(*alpha, SERVICE_RUNNING).process_id);
  wait_for_state(*beta, SERVICE_RUNNING);
  ASSERT_TRUE(start_service(*gamma));
  const pid_t gamma_pid = static_cast<pid_t>(wait_for_state(*gamma, SERVICE_RUNNING).process_id);

  ASSERT_EQ(::kill(alpha_pid, SIGKILL), 0);
  // Gamma dies in the same way as alpha, so the start type is what sets them apart.
  ASSERT_EQ(::kill(gamma_pid, SIGKILL), 0);
  Service_Status status = wait_for(*alpha, [&](const Service_Status& s) {
    return s.current_state == SERVICE_RUNNING && s.process_id != static_cast<uint32_t>(alpha_pid);
  });
  EXPECT_NE(file_text(out).find("alpha: ended without a stop request, starting it again\n"), std::string::npos)
      << file_text(out);

  Run stop = svcctl("stop beta");
  EXPECT_EQ(stop.exit_code, 0) << stop.output;
  // Nothing signals that a restart did not happen, so the test lets about three rounds go by
  // before it looks at beta and gamma.
  let_rounds_pass();
  ASSERT_TRUE(query_service_status(*beta, status));
  EXPECT_EQ(status.current_state, SERVICE_STOPPED) << "a stop asked through svcctl is kept";
  ASSERT_TRUE(query_service_status(*gamma, status));
  EXPECT_EQ(status.current_state, SERVICE_STOPPED) << "a service of demand start is not the supervisor's";
  EXPECT_EQ(status.win32_exit_code, ERROR_PROCESS_ABORTED);

  ASSERT_EQ(::kill(supervisor, SIGTERM), 0);
  // SIGTERM is an orderly end: the supervisor stops alpha first and then exits with 0. Alpha
  // therefore ends with code 0, unlike gamma, whose 1067 comes from the kill.
  EXPECT_EQ(exit_code_of(supervisor), 0) << file_text(out);
  ASSERT_TRUE(query_service_status(*alpha, status));
  EXPECT_EQ(status.current_state, SERVICE_STOPPED);
  EXPECT_EQ(status.win32_exit_code, 0u);
  const std::string printed = file_text(out);
  for (const char* line : {"alpha: started, running\n", "beta: started, running\n", "alpha: stopped, exit code 0\n",
                           "supervise: ended\n"})
    EXPECT_NE(printed.find(line), std::string::npos) << line << "\n" << printed;
  EXPECT_EQ(printed.find("gamma"), std::string::npos) << printed;
  // The requested stop of beta must not be taken for a death, not even in a message.
  EXPECT_EQ(printed.find("beta: ended"), std::string::npos) << printed;
}

// A service that ends again soon after each start is not started every second: the first end
// is answered at once, the next after 2 s, then 4 s, and nothing is started in between.
TEST_F(Service_Test, SvcctlSuperviseWaitsLongerEachTimeForAServiceThatKeepsEnding) {
  // The service leaves its process 100 ms after it reports running, with no stopped report, and
  // does so after every start. To the supervisor each end looks like a crash.
  auto alpha = install("alpha", "die_after_ms=100\n", SERVICE_AUTO_START);
  const std::string out = dir_ + "/supervise.out";
  // Taken before the supervisor starts, so the measured time covers the boot and the whole 2 s
  // wait.
  const auto started = std::chrono::steady_clock::now();
  const pid_t supervisor = start_supervisor(out);
  ASSERT_GT(supervisor, 0);
  const auto announced = [&](const std::string& line) {
    return kxtest::wait_for([&] { return file_text(out).find(line) != std::string::npos; }, std::chrono::seconds(30));
  };
  EXPECT_TRUE(announced("alpha: ended without a stop request, starting it again\n")) << file_text(out);
  EXPECT_TRUE(announced("; starting it again in 2 s\n")) << file_text(out);
  EXPECT_TRUE(announced("; starting it again in 4 s\n")) << file_text(out);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  const auto count = [](const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  // Boot, the start at once, the one after 2 s; the fourth waits for the 4 s.
  EXPECT_EQ(count(events("alpha"), "start pid"), 3u) << events("alpha");
  // The 4 s line comes after the third end, and the third start had to wait 2 s. A slow machine
  // can only lengthen this, so there is no upper limit.
  EXPECT_GE(elapsed, std::chrono::seconds(2));
  // The search text ends in "in", so it matches the 2 s and 4 s lines but not the first message,
  // which ends at "again".
  EXPECT_EQ(count(file_text(out), "starting it again in"), 2u) << file_text(out);

  // The signal comes while the 4 s wait is still due; a pending restart must not keep the
  // supervisor from ending with 0.
  ASSERT_EQ(::kill(supervisor, SIGTERM), 0);
  EXPECT_EQ(exit_code_of(supervisor), 0) << file_text(out);
}

// One supervisor per registry. One that died (systemd starts it again) is taken over: the
// services stopped by request stay stopped, the running ones are watched again; after a stop by
// signal the next supervisor boots the automatic services anew.
TEST_F(Service_Test, SvcctlSuperviseTakesOverAfterItsDeathAndBootsAfterItsStop) {
  auto alpha = install("alpha", "", SERVICE_AUTO_START);
  auto beta = install("beta", "", SERVICE_AUTO_START);
  const std::string out = dir_ + "/supervise.out";
  const pid_t first = start_supervisor(out);
  wait_for_state(*alpha, SERVICE_RUNNING);
  wait_for_state(*beta, SERVICE_RUNNING);
  // A supervisor runs until it gets a signal, so this call returns only because the second one
  // refuses the registry.
  Run second = svcctl("supervise");
  EXPECT_EQ(second.exit_code, 1) << second.output;
  EXPECT_NE(second.output.find("svcctl: supervise: another supervisor runs for " + root_), std::string::npos)
      << second.output;
  ASSERT_EQ(svcctl("stop beta").exit_code, 0);
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  // The value -1 stands for a process ended by a signal. After SIGKILL the first supervisor had no
  // chance to stop alpha or to record an orderly end.
  EXPECT_EQ(exit_code_of(first), -1);

  const pid_t taking_over = start_supervisor(out);
  ASSERT_TRUE(kxtest::wait_for([&] { return file_text(out).find("taking over") != std::string::npos; },
                               std::chrono::seconds(20)))
      << file_text(out);
  Service_Status status;
  ASSERT_TRUE(query_service_status(*alpha, status));
  const pid_t alpha_pid = static_cast<pid_t>(status.process_id);
  // The new supervisor did not start this process. That alpha comes back under a new id shows it
  // also watches services it found running.
  ASSERT_EQ(::kill(alpha_pid, SIGKILL), 0);
  wait_for(*alpha, [&](const Service_Status& s) {
    return s.current_state == SERVICE_RUNNING && s.process_id != static_cast<uint32_t>(alpha_pid);
  });
  let_rounds_pass();
  ASSERT_TRUE(query_service_status(*beta, status));
  // Beta was stopped under the first supervisor, so the request has to outlive that supervisor's
  // death.
  EXPECT_EQ(status.current_state, SERVICE_STOPPED) << file_text(out);
  ASSERT_EQ(::kill(taking_over, SIGTERM), 0);
  EXPECT_EQ(exit_code_of(taking_over), 0) << file_text(out);
  ASSERT_TRUE(query_service_status(*alpha, status));
  EXPECT_EQ(status.current_state, SERVICE_STOPPED);

  // The supervisor before this one ended in order, so this one boots: beta, left stopped by the
  // takeover, must run again.
  const pid_t booting = start_supervisor(out);
  wait_for_state(*alpha, SERVICE_RUNNING);
  wait_for_state(*beta, SERVICE_RUNNING);
  // SIGINT has to work like SIGTERM, with the services stopped and exit code 0.
  ASSERT_EQ(::kill(booting, SIGINT), 0);
  EXPECT_EQ(exit_code_of(booting), 0) << file_text(out);
  ASSERT_TRUE(query_service_status(*beta, status));
  EXPECT_EQ(status.current_state, SERVICE_STOPPED);
}

// A supervisor killed while it boots or while it stops the services has not watched them: the
// next one boots the automatic services rather than take over (a service it never reached, or
// one its own stop ended, would otherwise stay down for good).
TEST_F(Service_Test, SvcctlSuperviseBootsAgainAfterADeathDuringItsBootOrItsStop) {
  const std::string out = dir_ + "/supervise.out";
  {
    SCOPED_TRACE("killed during its boot");
    // Alpha stays start pending until alpha.go exists, which holds the boot at alpha before it
    // gets to beta. The wait hint of 60000 ms announces a long start, so the held state is no
    // overdue one.
    auto alpha = install("alpha", "hold_start=1\nwait_hint=60000\n", SERVICE_AUTO_START);
    auto beta = install("beta", "", SERVICE_AUTO_START);
    const pid_t booting = start_supervisor(out);
    wait_for_state(*alpha, SERVICE_START_PENDING);
    ASSERT_EQ(::kill(booting, SIGKILL), 0);
    EXPECT_EQ(exit_code_of(booting), -1);
    // Alpha outlives the supervisor that started it and finishes its start alone.
    touch("alpha", ".go");
    wait_for_state(*alpha, SERVICE_RUNNING);
    Service_Status status;
    ASSERT_TRUE(query_service_status(*beta, status));
    ASSERT_EQ(status.current_state, SERVICE_STOPPED) << "beta was not reached by the boot";

    const pid_t next = start_supervisor(out);
    // Beta was never started before, so it runs only if this supervisor boots; a takeover would
    // have left it as a service stopped by request.
    wait_for_state(*beta, SERVICE_RUNNING);
    ASSERT_EQ(::kill(next, SIGTERM), 0);
    EXPECT_EQ(exit_code_of(next), 0) << file_text(out);
    // The second part uses the same registry, so both services are removed to leave gamma as the
    // only automatic one.
    ASSERT_TRUE(delete_service(*alpha) && delete_service(*beta));
  }
  {
    SCOPED_TRACE("killed during its stop");
    auto gamma = install("gamma", "hold_stop=1\nwait_hint=60000\n", SERVICE_AUTO_START);
    const pid_t stopping = start_supervisor(out);
    wait_for_state(*gamma, SERVICE_RUNNING);
    ASSERT_EQ(::kill(stopping, SIGTERM), 0);
    wait_for_state(*gamma, SERVICE_STOP_PENDING);
    ASSERT_EQ(::kill(stopping, SIGKILL), 0);
    EXPECT_EQ(exit_code_of(stopping), -1);
    // Gamma now completes the stop that the dead supervisor asked for and reports code 0. Its
    // status looks just like that of a service stopped by an operator, so the next supervisor
    // cannot tell from it alone that gamma should run.
    touch("gamma", ".release");
    EXPECT_EQ(wait_for_state(*gamma, SERVICE_STOPPED).win32_exit_code, 0u);

    const pid_t next = start_supervisor(out);
    wait_for_state(*gamma, SERVICE_RUNNING);
    ASSERT_EQ(::kill(next, SIGTERM), 0);
    // The hold applies to this stop as well: without the release file gamma would stay stop
    // pending and the supervisor would be left waiting for it.
    touch("gamma", ".release");
    EXPECT_EQ(exit_code_of(next), 0) << file_text(out);
  }
}
