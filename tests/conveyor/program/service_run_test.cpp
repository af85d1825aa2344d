// The program run as the service and in the console: start-up in order, the stops (control,
// signal), and what the logs hold with and without the shipped files.
#include "conveyor_fixture.h"

#include "tests/support/text_checks.h"
#include "tests/support/wait_for.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using kxtest::in_order;

// Both rounds use the same installed service, so the second one also shows that the service can be
// started again after a stop.
TEST_F(Conveyor_Test, RunsAsTheServiceAndStopsInOrderOnAStopControlOrASignal) {
  ASSERT_EQ(conveyor("-i").exit_code, 0);
  auto service = data_service();
  ASSERT_TRUE(service);
  for (bool by_signal : {false, true}) {
    SCOPED_TRACE(by_signal ? "SIGTERM" : "stop control");
    std::filesystem::remove(tree_ + "/log/conveyor.log");  // appended to: the wait below reads this run's
    ASSERT_TRUE(svc::start_service(*service)) << svc::last_error_message();
    // The status is kept for its process id: the signal round sends SIGTERM to it, and both rounds
    // check afterwards that this very process is gone.
    svc::Service_Status running = wait_for_state(*service, svc::SERVICE_RUNNING);
    // Running is reported before the service objects start: the last one's line shows the loop.
    ASSERT_TRUE(kxtest::wait_for([&] { return read("log/conveyor.log").find("Periodic_Service - import") != std::string::npos; },
                                 std::chrono::seconds(20)));
    if (by_signal) {
      ASSERT_EQ(::kill(static_cast<pid_t>(running.process_id), SIGTERM), 0);
    } else {
      Run stop = svcctl("stop VEDEVADerezur");
      EXPECT_EQ(stop.exit_code, 0) << stop.output;
    }
    svc::Service_Status stopped = wait_for_state(*service, svc::SERVICE_STOPPED);
    // A stop by signal has to look like a stop by control to the service manager: state stopped,
    // exit code 0.
    EXPECT_EQ(stopped.win32_exit_code, 0u);
    EXPECT_TRUE(process_ended(static_cast<pid_t>(running.process_id)));
    // The order is the point of this check. The settings come up before the logger and go down
    // after it, and both are finished before the service reports itself stopped. The list is the
    // same for both rounds, so a signal must take the same path as the stop control, down to the
    // line about the stop request.
    EXPECT_TRUE(in_order(read("log/dt_ace.log"),
                         {": Starting service.\n", "svc start\n", "start with scm\n", "Settings_Service::init\n",
                          "import config complete. file=../conf/dt_services.conf\n", "init settings\n",
                          "import config complete. file=../conf/settings.conf\n", "Logger_Service::init\n",
                          "Service control stop requested\n", "Logger_Service::fini\n", "Settings_Service::fini\n",
                          "Shutting down\n", ": Service stopped.\n"}));
    EXPECT_TRUE(in_order(read("log/conveyor.log"),
                         {"Data_Transmission_Service - import config complete. file=../conf/dt_services.conf",
                          "Periodic_Service - import config complete. file=../conf/dt_services.conf"}));
    // The ACE log is emptied at each start.
    std::string ace = read("log/dt_ace.log");
    // The first and the last occurrence are at the same place only when the line is there once. In
    // the second round a log that was appended to would hold it twice.
    EXPECT_EQ(ace.find("Starting service."), ace.rfind("Starting service."));
  }
}

TEST_F(Conveyor_Test, WithoutItsFilesTheServiceRunsOnDefaults) {
  ASSERT_EQ(conveyor("-i").exit_code, 0);
  auto service = data_service();
  ASSERT_TRUE(service);
  // One start and stop of the service. It waits on the ACE log and not on conveyor.log, because
  // the second use runs without the property file and then conveyor.log is not written at all.
  auto run_once = [&] {
    ASSERT_TRUE(svc::start_service(*service)) << svc::last_error_message();
    wait_for_state(*service, svc::SERVICE_RUNNING);
    ASSERT_TRUE(kxtest::wait_for([&] { return read("log/dt_ace.log").find("Logger_Service::init") != std::string::npos; },
                                 std::chrono::seconds(20)));
    svc::Service_Status status;
    ASSERT_TRUE(svc::control_service(*service, svc::SERVICE_CONTROL_STOP, status)) << svc::last_error_message();
    EXPECT_EQ(wait_for_state(*service, svc::SERVICE_STOPPED).win32_exit_code, 0u);
  };

  // A service list without sections: the default settings and property files.
  write("conf/dt_services.conf", "; nothing here\n");
  run_once();
  std::string ace = read("log/dt_ace.log");
  // The settings and the logger each warn about their own missing section, and the run goes on
  // with the default file names until an ordinary shutdown.
  EXPECT_TRUE(in_order(ace, {"Can't open Settings_Service section.", "load config failed.\n",
                             "import config complete. file=../conf/settings.conf\n", "Can't open Logger_Service section.",
                             "load config failed.\n", "Shutting down\n"}));
  EXPECT_NE(read("log/conveyor.log").find("Periodic_Service - import config complete"), std::string::npos);

  // No property file: nothing through log4cplus, the ACE log as before.
  std::filesystem::remove(tree_ + "/conf/dt_prop.conf");
  // Removed so that the listing at the end speaks of the second run only: a conveyor.log found
  // there would have been written without a property file.
  std::filesystem::remove(tree_ + "/log/conveyor.log");
  run_once();
  EXPECT_TRUE(in_order(read("log/dt_ace.log"), {"svc start\n", "Logger_Service::init\n", "Shutting down\n"}));
  EXPECT_EQ(kxtest::files_in(tree_ + "/log"), std::vector<std::string>{"dt_ace.log"});
}

// The same stop path as in the service, but with the program as a direct child, so its exit status
// can be read with waitpid instead of from the service registry.
TEST_F(Conveyor_Test, ConsoleRunEndsOnEachStopSignal) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    const std::string output = dir_ + "/console.txt";
    // The wait below looks for a line in this log. One left from the previous signal would end the
    // wait at once, and the signal could arrive before the program is ready for it.
    std::filesystem::remove(tree_ + "/log/conveyor.log");
    pid_t child = ::fork();
    if (child == 0) {
      // Both output streams go to one file, truncated for each signal, so the text checked below
      // belongs to one run. The exit code 127 is reached only if the program could not be
      // executed.
      int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      std::string program = tree_ + "/bin/conveyor";
      ::execl(program.c_str(), program.c_str(), "-d", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ASSERT_GT(child, 0);
    ASSERT_TRUE(kxtest::wait_for([&] { return read("log/conveyor.log").find("Periodic_Service - import") != std::string::npos; },
                                 std::chrono::seconds(20)));
    ASSERT_EQ(::kill(child, signal_number), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Separates a handled signal from a fatal one. SIGINT, SIGTERM and SIGHUP all end a process by
    // default, and then there is no exit code to read, only the signal number shown in the
    // message.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream in(output);
    std::string text(std::istreambuf_iterator<char>(in), {});
    EXPECT_TRUE(in_order(text, {"svc start\n", "start with scm\n", "Service control stop requested\n",
                                "Logger_Service::fini\n", "Settings_Service::fini\n", "Shutting down\n"}));
    // The tree is new for this test and the service is never started in it, so a dt_ace.log here
    // could only come from a console run.
    EXPECT_FALSE(exists("log/dt_ace.log")) << "the console run logs to standard error only";
  }
}
