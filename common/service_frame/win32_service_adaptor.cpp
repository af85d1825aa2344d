/*
 * Turns one command line into one action: a request to the service manager, a console run, or a
 * run under the manager. In the managed run the main thread waits in the dispatcher while
 * service_entry, on the service thread, registers the control handler, runs the program's svc and
 * reports the stopped state. Both threads report from one shared status under one mutex. A stop
 * control ends the event loop, upon which run_service_objects finalises its objects and svc
 * returns. configure has to precede run, which reads the names and the svc stored there.
 */
#include "common/service_frame/win32_service_adaptor.h"

#include "common/service_frame/loop_end.h"
#include "common/service_frame/process.h"
#include "common/service_frame/program_folder.h"
#include "common/service_frame/service_manager.h"
#include "common/service_frame/service_requests.h"
#include "platform/logging/log.h"
#include "platform/proactor/proactor.h"
#include "platform/service/service_manager.h"

#include <ace/Init_ACE.h>
#include <ace/Log_Msg.h>

#include <chrono>
#include <memory>
#include <optional>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

std::unique_ptr<svc::Service> open_own_service(const std::string& name) {
  std::unique_ptr<svc::Service_Manager> scm = svc::open_sc_manager();
  return scm ? svc::open_service(*scm, name) : nullptr;
}

// What the state query of a watched service starts with, and keeps when the state cannot be
// read; a readable state brings the service's own wait hint, the time a start or stop may take.
constexpr std::chrono::milliseconds state_query_wait_hint{2000};

// The end of one action of the command line: its line, or the failure's line; the exit code.
int request_done(bool done, const char* what, const char* done_line) {
  if (!done) {
    service_frame::log_last_service_error(what);
    return -1;
  }
  ACE_DEBUG((LM_DEBUG, ACE_TEXT("%s"), done_line));
  return 0;
}

}  // namespace

WIN32_Service_Adaptor& WIN32_Service_Adaptor::instance() {
  static WIN32_Service_Adaptor adaptor;
  return adaptor;
}

void WIN32_Service_Adaptor::configure(Service_Program program, Svc_Function svc) {
  program_ = std::move(program);
  svc_ = std::move(svc);
}

int WIN32_Service_Adaptor::run(int argc, char** argv) {
  Process process(program_.program_name, program_.bare_install_start_type);
  if (!process.parse_args(argc, argv)) {
    process.print_usage();
    return 1;
  }
  if (process.install && !process.remove) return install(process);
  if (process.remove && !process.install) return remove();
  // The order of these tests decides when several options are set: start with kill gets the usage
  // text, start goes before set_startup, and debug is reached only when nothing earlier applied.
  // With no action chosen, the program runs as a service under the manager.
  if (process.start) {
    if (process.kill) {
      process.print_usage();
      return 1;
    }
    return start();
  }
  if (process.kill) return kill();
  if (process.set_startup) return set_startup(process);
  if (process.debug) return debug();
  return run_under_manager(argv[0]);
}

int WIN32_Service_Adaptor::install(const Process& process) {
  std::unique_ptr<svc::Service_Manager> scm = svc::open_sc_manager();
  svc::Service_Config config;
  config.name = program_.service_name;
  config.display_name = program_.display_name;
  config.program = service_frame::program_path();
  config.start_type = static_cast<std::uint32_t>(process.start_type);
  // A manager that cannot be opened and a refused creation both leave service null and share the
  // error branch below.
  std::unique_ptr<svc::Service> service = scm ? svc::create_service(*scm, config) : nullptr;
  if (!service) {
    service_frame::log_last_service_error("insert");
    return -1;
  }
  // The service is installed either way; a description that could not be set is not reported.
  svc::change_service_description(*service, program_.description);
  ACE_DEBUG((LM_DEBUG, ACE_TEXT("service install complete.\n")));
  return 0;
}

int WIN32_Service_Adaptor::remove() {
  std::unique_ptr<svc::Service> service = open_own_service(program_.service_name);
  return request_done(service && svc::delete_service(*service), "remove", "service remove complete.\n");
}

int WIN32_Service_Adaptor::start() {
  // No time limit is set, so the command waits until the service runs, stops making progress or
  // can no longer be read. The success line depends on the accepted request alone.
  return request_done(service_frame::start_service_and_wait(program_.service_name, std::nullopt), "start",
                      "service start.\n");
}

int WIN32_Service_Adaptor::kill() {
  return request_done(service_frame::stop_service_and_wait(program_.service_name, std::nullopt), "stop",
                      "service killed.\n");
}

int WIN32_Service_Adaptor::set_startup(const Process& process) {
  std::unique_ptr<svc::Service> service = open_own_service(program_.service_name);
  bool done = service && svc::change_service_config(*service, static_cast<std::uint32_t>(process.start_type));
  std::string line = "service set startup " + std::to_string(process.start_type) + ".\n";
  return request_done(done, "set startup", line.c_str());
}

int WIN32_Service_Adaptor::debug() {
  // Has to be set before svc runs: no handler is registered in a console run, so report_status
  // must succeed without using the handle.
  console_run_ = true;
  // The callback feeds in the same stop control that the manager would send, so both kinds of run
  // end along one path. The watcher lives until svc has returned.
  service_frame::Stop_Signal_Watcher signals([this] { handle_control(svc::SERVICE_CONTROL_STOP); });
  svc();
  return 0;
}

int WIN32_Service_Adaptor::run_under_manager(const char* program_name) {
  service_frame::open_ace_log(program_name, program_.ace_log_file);
  // ACE keeps its logging state per thread. The main thread's settings are therefore captured
  // before the dispatcher starts, and service_entry applies them to the service thread.
  main_log_ = service_frame::Ace_Log_Settings::of_this_thread();
  ACE_DEBUG((LM_DEBUG, ACE_TEXT("%T (%t): Starting service.\n")));
  if (!svc::start_service_ctrl_dispatcher({program_.service_name, [this](int, char**) { service_entry(); }})) {
    service_frame::log_last_service_error("Couldn't start service");
  } else {
    ACE_DEBUG((LM_DEBUG, ACE_TEXT("%T (%t): Service stopped.\n")));
  }
  return 0;
}

void WIN32_Service_Adaptor::service_entry() {
  main_log_.apply_to_this_thread();
  // Registration comes before the first report, because reports go through the handle it stores.
  // If it fails, svc is not run.
  if (!reporter_.register_handler(program_.service_name, [this](std::uint32_t control) { handle_control(control); })) {
    service_frame::log_last_service_error("register control handler");
    return;
  }
  report_status(svc::SERVICE_START_PENDING);
  int result = svc();
  // A failed start shows in the stopped state's exit code.
  report_status(svc::SERVICE_STOPPED, static_cast<std::uint32_t>(result));
}

// Calling an empty std::function would throw, so an adaptor without an svc returns 0 instead.
int WIN32_Service_Adaptor::svc() { return svc_ ? svc_(*this) : 0; }

void WIN32_Service_Adaptor::handle_control(std::uint32_t control) {
  if (control == svc::SERVICE_CONTROL_STOP || control == svc::SERVICE_CONTROL_SHUTDOWN) {
    // Reported before the loop is ended. In the other order the service thread could finish and
    // report stopped first, and this late stop pending would then overwrite the final state.
    report_status(svc::SERVICE_STOP_PENDING);
    ACE_DEBUG((LM_INFO, ACE_TEXT("Service control stop requested\n")));
    service_frame::end_event_loop();
    return;
  }
  // The lock keeps the other thread from changing status_ while it is being sent. Before
  // registration, and throughout a console run, there is no handle and nothing is sent.
  std::lock_guard<std::mutex> lock(status_mutex_);
  if (reporter_.registered()) reporter_.report(status_);
}

bool WIN32_Service_Adaptor::report_status(std::uint32_t state, std::uint32_t exit_code) {
  std::lock_guard<std::mutex> lock(status_mutex_);
  const bool pending = state == svc::SERVICE_START_PENDING || state == svc::SERVICE_STOP_PENDING;
  status_.service_type = svc::SERVICE_WIN32_OWN_PROCESS;
  status_.current_state = state;
  status_.controls_accepted = state == svc::SERVICE_START_PENDING ? 0 : svc::SERVICE_ACCEPT_STOP;
  status_.win32_exit_code = exit_code;
  // The running report resets the count to 0, a stop request then reports 1 and a repeated one 2.
  // Waiting programs take such a rise as a sign of progress.
  status_.check_point = pending ? status_.check_point + 1 : 0;
  status_.wait_hint = pending ? wait_hint_ms : 0;
  // By now status_ is updated in a console run as well; only the sending is left out.
  if (console_run_) return true;
  return reporter_.report(status_);
}

int WIN32_Service_Adaptor::start_service(const std::string& name) { return change_state(name, true); }

int WIN32_Service_Adaptor::stop_service(const std::string& name) { return change_state(name, false); }

int WIN32_Service_Adaptor::change_state(const std::string& name, bool to_run) {
  std::chrono::milliseconds limit = state_query_wait_hint;
  std::uint32_t state = service_frame::query_service_state(name, &limit);
  ACE_DEBUG((LM_INFO, ACE_TEXT("%s.state=%u\n"), name.c_str(), state));
  if (state == 0) {
    ACE_DEBUG((LM_INFO, ACE_TEXT("can not get %s.state.\n"), name.c_str()));
    return -1;
  }
  // Returns 0 when there is nothing to do. Asked to start a running service, this compares false
  // with true and returns; for a stopped one it compares true with true and goes on. A service in
  // start pending also counts as not stopped, so a start request returns at once without waiting
  // for it.
  if ((state == svc::SERVICE_STOPPED) != to_run) return 0;
  const char* verb = to_run ? "start" : "stop";
  bool done = to_run ? service_frame::start_service_and_wait(name, limit)
                     : service_frame::stop_service_and_wait(name, limit);
  ACE_DEBUG((LM_INFO, ACE_TEXT("%s %s%s.\n"), name.c_str(), verb, done ? "" : " failed"));
  return done ? 0 : -1;
}

int run_service_objects(WIN32_Service_Adaptor& adaptor, Service_Manager& manager,
                        const std::function<void()>& before_init, const std::function<void()>& after_loop) {
  ACE_DEBUG((LM_DEBUG, ACE_TEXT("svc start\n")));
  // Running is reported before the objects are initialised, so their start-up time is not spent in
  // start pending. If one of them fails, the manager sees a running service that stops with a
  // nonzero exit code.
  if (adaptor.report_status(svc::SERVICE_RUNNING)) ACE_DEBUG((LM_DEBUG, ACE_TEXT("start with scm\n")));
  if (before_init) before_init();
  if (manager.init() == -1) {
    ACE_ERROR((LM_ERROR, ACE_TEXT("Service_Manager::init failed.\n")));
    return -1;
  }
  // A stop asked for while the objects started has ended the loop already: it returns at once.
  proactor::Proactor::instance()->run_event_loop();
  // Runs while the service objects are still alive; fini then finalises and destroys them, last
  // first.
  if (after_loop) after_loop();
  manager.fini();
  ACE_DEBUG((LM_DEBUG, ACE_TEXT("Shutting down\n")));
  return 0;
}

int run_service_program(int argc, char** argv, Service_Program program, WIN32_Service_Adaptor::Svc_Function svc) {
  // Comes before everything else because the log files and the service list may be given by
  // relative paths, which resolve against the working directory.
  service_frame::enter_program_folder();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A service's standard error goes nowhere: sanitizer builds report into the log folder.
  static std::string sanitizer_report = "../log/" + program.program_name + ".sanitizer";
  __sanitizer_set_report_path(sanitizer_report.c_str());
#endif
  ACE::init();
  // Nothing logs through log4cplus before a logger service has configured it.
  kxlog::get("root").getRoot().setLogLevel(log4cplus::OFF_LOG_LEVEL);
  WIN32_Service_Adaptor& adaptor = WIN32_Service_Adaptor::instance();
  // program is moved away here, so anything that needs its fields has to read them earlier or go
  // through the adaptor.
  adaptor.configure(std::move(program), std::move(svc));
  int code = adaptor.run(argc, argv);
  ACE::fini();
  return code;
}
