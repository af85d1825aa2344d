// A temporary service registry with the test service program, for tests that run real
// service processes. The test process adopts every process it starts (and their children),
// and ends and reaps whatever is left when a test ends.
#pragma once

#include "platform/service/service_manager.h"

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Service_Test : public ::testing::Test {
 protected:
  void SetUp() override { make_registry(false); }
  void TearDown() override;

  // A fresh registry folder; a long path needs the socket-path fallback for controls.
  void make_registry(bool long_path);

  // Installs the test service under `name`, behaving as the script lines say.
  std::unique_ptr<svc::Service> install(const std::string& name, const std::string& script = "",
                                        uint32_t start_type = svc::SERVICE_DEMAND_START);

  // Polls the status until `done` holds; fails the test after 20 s.
  svc::Service_Status wait_for(svc::Service& service, const std::function<bool(const svc::Service_Status&)>& done);
  svc::Service_Status wait_for_state(svc::Service& service, uint32_t state);

  // The test service's files beside its program link.
  void touch(const std::string& name, const std::string& suffix);
  std::string events(const std::string& name);

  // Whether the process has ended (it is our child: we reap it); waits up to `limit`.
  static bool process_ended(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(20));

  // Runs `svcctl supervise` on the test's registry in the background, what it prints (both
  // streams) appended to the file `output`; its process id.
  pid_t start_supervisor(const std::string& output);
  // The exit code of a child process once it has ended; -1 when it was ended by a signal or
  // did not end within `limit`.
  static int exit_code_of(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(20));

  // Runs svcctl with the arguments; its exit code and what it printed (both streams).
  struct Run {
    int exit_code;
    std::string output;
  };
  Run svcctl(const std::string& args);
  // Runs a shell command line the same way.
  static Run run_command(const std::string& command_line);

  std::string dir_;   // everything of the test
  std::string root_;  // the registry
  std::string bin_;   // program links, scripts and events
  std::vector<std::string> report_dirs_;  // where else service programs leave sanitizer reports
  std::unique_ptr<svc::Service_Manager> scm_;
};
