// A service's life through the manager, with real service processes.
#include "service_fixture.h"

#include "platform/service/service_dispatcher.h"
#include "tests/support/wait_for.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <latch>
#include <sstream>
#include <thread>
#include <vector>

using namespace svc;

namespace {

// The value after "key " in the first line of the events that holds it.
std::string event_value(const std::string& events, const std::string& key) {
  size_t at = events.find(key + " ");
  if (at == std::string::npos) return {};
  size_t begin = at + key.size() + 1;
  return events.substr(begin, events.find_first_of(" \n", begin) - begin);
}

}  // namespace

TEST_F(Service_Test, StartPendingRunningStopPendingStoppedWithControlsInTheirStates) {
  auto service = install("alpha", "start_checkpoints=3\nwait_hint=4000\nhold_start=1\nhold_stop=1\n"
                                  "exit_code=1066\nspecific_exit_code=42\n");
  ASSERT_TRUE(service);
  ASSERT_TRUE(start_service(*service)) << last_error_message();

  // Start pending: check points climb to 3 with the wait hint; no control reaches the service.
  Service_Status status = wait_for(*service, [](const Service_Status& s) { return s.check_point == 3; });
  EXPECT_EQ(status.current_state, SERVICE_START_PENDING);
  EXPECT_EQ(status.wait_hint, 4000u);
  EXPECT_EQ(status.controls_accepted, 0u);
  EXPECT_NE(status.process_id, 0u);
  for (uint32_t control : {SERVICE_CONTROL_STOP, SERVICE_CONTROL_INTERROGATE, SERVICE_CONTROL_SHUTDOWN}) {
    Service_Status seen;
    EXPECT_FALSE(control_service(*service, control, seen)) << control;
    EXPECT_EQ(get_last_error(), ERROR_SERVICE_CANNOT_ACCEPT_CTRL) << control;
    EXPECT_EQ(seen.current_state, SERVICE_START_PENDING);
  }
  EXPECT_EQ(events("alpha").find("control"), std::string::npos);
  EXPECT_EQ(event_value(events("alpha"), "main"), "alpha");  // the argument vector is the name

  // Running: controls are delivered and answered with the status after them.
  touch("alpha", ".go");
  status = wait_for_state(*service, SERVICE_RUNNING);
  EXPECT_EQ(status.controls_accepted, 7u);
  pid_t pid = static_cast<pid_t>(status.process_id);
  EXPECT_TRUE(control_service(*service, SERVICE_CONTROL_INTERROGATE, status)) << last_error_message();
  EXPECT_EQ(status.current_state, SERVICE_RUNNING);
  EXPECT_TRUE(control_service(*service, SERVICE_CONTROL_PAUSE, status));
  EXPECT_EQ(status.current_state, SERVICE_PAUSED);
  EXPECT_TRUE(control_service(*service, SERVICE_CONTROL_CONTINUE, status));
  EXPECT_EQ(status.current_state, SERVICE_RUNNING);

  // Stop: stop pending with check point 1 from the handler, then no more controls.
  ASSERT_TRUE(control_service(*service, SERVICE_CONTROL_STOP, status)) << last_error_message();
  EXPECT_EQ(status.current_state, SERVICE_STOP_PENDING);
  EXPECT_EQ(status.check_point, 1u);
  status = wait_for(*service, [](const Service_Status& s) { return s.check_point == 2; });
  EXPECT_EQ(status.current_state, SERVICE_STOP_PENDING);
  EXPECT_FALSE(control_service(*service, SERVICE_CONTROL_STOP, status));
  EXPECT_EQ(get_last_error(), ERROR_SERVICE_CANNOT_ACCEPT_CTRL);

  // Stopped with the exit codes; the process ends and the service takes no control.
  touch("alpha", ".release");
  status = wait_for_state(*service, SERVICE_STOPPED);
  EXPECT_EQ(status.win32_exit_code, ERROR_SERVICE_SPECIFIC_ERROR);
  EXPECT_EQ(status.service_specific_exit_code, 42u);
  EXPECT_EQ(status.controls_accepted, 0u);
  EXPECT_TRUE(process_ended(pid));
  status = wait_for(*service, [](const Service_Status& s) { return s.process_id == 0; });
  EXPECT_EQ(status.win32_exit_code, ERROR_SERVICE_SPECIFIC_ERROR);  // an orderly stop keeps its codes
  EXPECT_FALSE(control_service(*service, SERVICE_CONTROL_STOP, status));
  EXPECT_EQ(get_last_error(), ERROR_SERVICE_NOT_ACTIVE);
  EXPECT_NE(events("alpha").find("control 4\ncontrol 2\ncontrol 3\ncontrol 1\n"), std::string::npos)
      << events("alpha");
  EXPECT_NE(events("alpha").find("dispatcher returned"), std::string::npos);
}

TEST_F(Service_Test, KilledProcessReadsAsStoppedAndTheServiceRestarts) {
  auto service = install("beta");
  ASSERT_TRUE(start_service(*service)) << last_error_message();
  Service_Status status = wait_for_state(*service, SERVICE_RUNNING);
  pid_t first = static_cast<pid_t>(status.process_id);
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  ASSERT_TRUE(process_ended(first));

  ASSERT_TRUE(query_service_status(*service, status)) << last_error_message();
  EXPECT_EQ(status.current_state, SERVICE_STOPPED);
  EXPECT_EQ(status.win32_exit_code, ERROR_PROCESS_ABORTED);
  EXPECT_EQ(status.process_id, 0u);
  EXPECT_EQ(status.controls_accepted, 0u);
  EXPECT_FALSE(control_service(*service, SERVICE_CONTROL_STOP, status));
  EXPECT_EQ(get_last_error(), ERROR_SERVICE_NOT_ACTIVE);

  ASSERT_TRUE(start_service(*service)) << last_error_message();
  status = wait_for_state(*service, SERVICE_RUNNING);
  EXPECT_NE(status.process_id, static_cast<uint32_t>(first));
  EXPECT_EQ(status.win32_exit_code, 0u);
  ASSERT_TRUE(control_service(*service, SERVICE_CONTROL_STOP, status)) << last_error_message();
  status = wait_for_state(*service, SERVICE_STOPPED);
  EXPECT_EQ(status.win32_exit_code, 0u);
}

TEST_F(Service_Test, ServiceProcessIsDetachedAndInheritsNoDescriptorOfTheCaller) {
  int leaked[2];
  ASSERT_EQ(::pipe(leaked), 0);  // not close-on-exec: a plain fork and exec would pass it on
  auto service = install("gamma", "spawn_child=1\n");
  ASSERT_TRUE(start_service(*service)) << last_error_message();
  Service_Status status = wait_for_state(*service, SERVICE_RUNNING);
  ::close(leaked[0]);
  ::close(leaked[1]);

  std::string log = events("gamma");
  std::istringstream first_line(log.substr(0, log.find('\n')));
  std::string word, pid, sid_word, sid, fds;
  first_line >> word >> word >> pid >> sid_word >> sid >> fds;
  std::string rest;
  std::getline(first_line, rest);
  EXPECT_EQ(fds + rest, "fds 0 1 2 3 4") << log;
  EXPECT_NE(std::stoi(sid), ::getsid(0));
  EXPECT_NE(std::stoi(sid), std::stoi(pid));  // not a session leader: it cannot take a terminal

  // A program that the service starts does not hold the service's lock: once the service
  // process is gone the service reads as stopped although its child still runs.
  wait_for(*service, [&](const Service_Status&) { return events("gamma").find("child ") != std::string::npos; });
  pid_t child = std::stoi(event_value(events("gamma"), "child"));
  wait_for(*service, [&](const Service_Status&) {  // until the child has become the other program
    std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
    std::string name;
    return std::getline(comm, name) && name == "sleep";
  });
  ASSERT_EQ(::kill(static_cast<pid_t>(status.process_id), SIGKILL), 0);
  ASSERT_TRUE(process_ended(static_cast<pid_t>(status.process_id)));
  EXPECT_EQ(::kill(child, 0), 0);
  ASSERT_TRUE(query_service_status(*service, status));
  EXPECT_EQ(status.current_state, SERVICE_STOPPED);
}

TEST_F(Service_Test, ManagersStartingOneServiceAtOnceStartItOnce) {
  auto service = install("delta");
  constexpr int managers = 4;
  std::latch start_line(managers);
  std::vector<uint32_t> results(managers);
  std::vector<std::thread> threads;
  for (int i = 0; i < managers; ++i) {
    threads.emplace_back([&, i] {
      auto scm = open_sc_manager(root_);
      auto own = scm ? open_service(*scm, "delta") : nullptr;
      start_line.arrive_and_wait();
      results[i] = own && start_service(*own) ? ERROR_SUCCESS : get_last_error();
    });
  }
  for (auto& t : threads) t.join();
  int started = 0;
  for (uint32_t r : results) {
    if (r == ERROR_SUCCESS) ++started;
    else EXPECT_EQ(r, ERROR_SERVICE_ALREADY_RUNNING);
  }
  EXPECT_EQ(started, 1);
  wait_for_state(*service, SERVICE_RUNNING);
  std::string log = events("delta");
  EXPECT_EQ(log.find("start pid"), log.rfind("start pid")) << log;
}

TEST_F(Service_Test, ControlsReachAServiceUnderARegistryPathTooLongForASocketAddress) {
  make_registry(true);
  auto service = install("epsilon");
  ASSERT_TRUE(start_service(*service)) << last_error_message();
  wait_for_state(*service, SERVICE_RUNNING);
  Service_Status status;
  ASSERT_TRUE(control_service(*service, SERVICE_CONTROL_STOP, status)) << last_error_message();
  wait_for_state(*service, SERVICE_STOPPED);
}

TEST_F(Service_Test, ShutdownStopsAServiceThatAcceptsIt) {
  auto service = install("zeta", "accept=5\n");
  ASSERT_TRUE(start_service(*service));
  wait_for_state(*service, SERVICE_RUNNING);
  Service_Status status;
  EXPECT_FALSE(control_service(*service, SERVICE_CONTROL_PAUSE, status));  // not among the accepted
  EXPECT_EQ(get_last_error(), ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
  EXPECT_EQ(status.current_state, SERVICE_RUNNING);
  ASSERT_TRUE(control_service(*service, SERVICE_CONTROL_SHUTDOWN, status)) << last_error_message();
  EXPECT_EQ(status.current_state, SERVICE_STOP_PENDING);
  wait_for_state(*service, SERVICE_STOPPED);
  EXPECT_EQ(events("zeta").find("control 2"), std::string::npos);
}

TEST_F(Service_Test, StopSignalsReachTheHandlerAsShutdownOrStopOnceTheServiceRuns) {
  struct Case {
    const char* name;
    int signal;
    const char* accept;
    const char* control;  // the event the handler logs
  } cases[] = {
      {"term", SIGTERM, "7", "control 5"},
      {"int", SIGINT, "7", "control 5"},
      {"stoponly", SIGTERM, "1", "control 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto service = install(c.name, std::string("hold_start=1\naccept=") + c.accept + "\n");
    ASSERT_TRUE(start_service(*service)) << last_error_message();
    Service_Status status = wait_for(*service, [](const Service_Status& s) { return s.check_point == 2; });
    pid_t pid = static_cast<pid_t>(status.process_id);

    // While it starts the signal waits: the service neither dies nor sees a control.
    ASSERT_EQ(::kill(pid, c.signal), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(query_service_status(*service, status));
    EXPECT_EQ(status.current_state, SERVICE_START_PENDING);
    EXPECT_EQ(events(c.name).find("control"), std::string::npos);

    touch(c.name, ".go");
    status = wait_for_state(*service, SERVICE_STOPPED);
    EXPECT_EQ(status.win32_exit_code, 0u);
    EXPECT_TRUE(process_ended(pid));
    EXPECT_NE(events(c.name).find(std::string(c.control) + "\n"), std::string::npos) << events(c.name);
    EXPECT_NE(events(c.name).find("dispatcher returned"), std::string::npos);
  }
}

// A service whose registry folder went away (removed by hand, or a tree removed before its
// services finished stopping) cannot write its stopped state; it ends after that report all
// the same, within the wait hint of its stop, instead of living on with nothing to stop it.
TEST_F(Service_Test, AServiceWhoseRegistryFolderIsGoneStillEndsAfterItsStoppedReport) {
  struct Case {
    const char* name;
    bool whole_registry;  // the registry folder itself, else the service's own folder
    bool stop_first;      // asked to stop through the manager, the folder removed while it stops
  } cases[] = {
      {"stopping", false, true},
      {"running", false, false},
      {"registry", true, false},
  };
  constexpr auto wait_hint = std::chrono::milliseconds(5000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.whole_registry) make_registry(false);
    auto service = install(c.name, "hold_stop=1\nwait_hint=" + std::to_string(wait_hint.count()) + "\n");
    ASSERT_TRUE(start_service(*service)) << last_error_message();
    Service_Status status = wait_for_state(*service, SERVICE_RUNNING);
    const pid_t pid = static_cast<pid_t>(status.process_id);
    if (c.stop_first) {
      ASSERT_TRUE(control_service(*service, SERVICE_CONTROL_STOP, status)) << last_error_message();
      EXPECT_EQ(status.current_state, SERVICE_STOP_PENDING);
    }
    // The service may be writing its status meanwhile: removed until it is gone.
    const std::string folder = c.whole_registry ? root_ : root_ + "/" + c.name;
    ASSERT_TRUE(kxtest::wait_for([&] {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
      return !std::filesystem::exists(folder);
    }));
    // Nothing in the registry reaches it any more: a stop signal is what is left.
    if (!c.stop_first) {
      ASSERT_EQ(::kill(pid, SIGTERM), 0);
    }
    touch(c.name, ".release");
    EXPECT_TRUE(process_ended(pid, wait_hint)) << events(c.name);
    const std::string happened = events(c.name);
    EXPECT_NE(happened.find("report failed 2\n"), std::string::npos) << happened;
    EXPECT_NE(happened.find("dispatcher returned\n"), std::string::npos) << happened;
  }
}
