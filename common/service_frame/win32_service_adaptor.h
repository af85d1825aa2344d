// The service program's adaptor to the service manager: the command line's actions (install,
// remove, start, stop, start type, console run), the run under the manager with its control
// handler and status reports, and the program's own svc, which the program supplies.
//
// Threads: the main thread reads the command line and then waits in the dispatcher, which
// delivers the controls there; svc runs on the service thread (in the console run: the main
// thread). handle_control only reports and ends the event loop, both safe from any thread.
#pragma once

#include "common/service_frame/ace_log.h"
#include "common/service_frame/service_program.h"
#include "common/service_frame/status_reporter.h"
#include "platform/service/service_types.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

class Process;
class Service_Manager;

class WIN32_Service_Adaptor {
 public:
  using Svc_Function = std::function<int(WIN32_Service_Adaptor&)>;

  // Wait hint of the pending reports, and the start time-out, in milliseconds.
  static constexpr std::uint32_t wait_hint_ms = 5000;

  // The one adaptor of the process.
  static WIN32_Service_Adaptor& instance();

  void configure(Service_Program program, Svc_Function svc);
  const Service_Program& program() const { return program_; }

  // The program's run once its folder is the working directory: reads the command line and
  // performs its one action. The exit code: 0, 1 after the usage, -1 when the manager refused.
  int run(int argc, char** argv);

  // The program's svc; 0 after an orderly stop, -1 when its services could not start.
  int svc();

  // Stop and shutdown report stop pending, log "Service control stop requested" and end the
  // event loop; every other control reports the current status again.
  void handle_control(std::uint32_t control);

  // Reports the state: start and stop pending with a rising check point and the wait hint,
  // controls (stop) accepted outside start pending. In the console run there is no manager and
  // the report succeeds without effect.
  bool report_status(std::uint32_t state, std::uint32_t exit_code = 0);

  // Starts the named service when it is stopped (logging its state, and what happened, at
  // LM_INFO); -1 when its state cannot be read or the manager refuses.
  int start_service(const std::string& name);
  // Stops the named service when it is not stopped, in the same way.
  int stop_service(const std::string& name);

 private:
  WIN32_Service_Adaptor() = default;

  int install(const Process& process);
  int remove();
  int start();
  int kill();
  int set_startup(const Process& process);
  int debug();
  int run_under_manager(const char* program_name);
  // Starts (to_run) or stops the named service unless it is in that state already.
  int change_state(const std::string& name, bool to_run);
  void service_entry();

  Service_Program program_;
  Svc_Function svc_;
  service_frame::Service_Status_Reporter reporter_;
  service_frame::Ace_Log_Settings main_log_;
  bool console_run_ = false;
  std::mutex status_mutex_;  // guards status_: reports come from two threads
  svc::Service_Status status_;
};

// The svc of a program whose service objects `manager` runs: logs "svc start", reports running
// ("start with scm" when that worked), runs `before_init`, starts the objects, runs the event
// loop until a stop, runs `after_loop`, stops the objects and logs "Shutting down". -1 with
// "Service_Manager::init failed." when an object could not start (nothing is stopped then).
int run_service_objects(WIN32_Service_Adaptor& adaptor, Service_Manager& manager,
                        const std::function<void()>& before_init = {}, const std::function<void()>& after_loop = {});

// The whole main function of a service program: the program folder becomes the working
// directory, log4cplus stays silent until a logger service configures it, and the adaptor runs
// with `program` and `svc`. Returns the exit code (-1 shows as 255).
int run_service_program(int argc, char** argv, Service_Program program, WIN32_Service_Adaptor::Svc_Function svc);
