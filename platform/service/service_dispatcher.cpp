#include "platform/service/service_dispatcher.h"

#include "platform/logging/log.h"
#include "platform/service/control_channel.h"
#include "platform/service/file_lock.h"
#include "platform/service/service_launcher.h"
#include "platform/service/service_registry.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace svc {

// One per process while the dispatcher runs: the status the service reported last, its
// handler, and the wake-up of the main thread when the service thread ends or stops.
class Service_Dispatcher {
 public:
  KX_CLASS_LOGGER("Service_Dispatcher")

  Service_Dispatcher(std::string name, std::string root) : name_(std::move(name)), registry_(std::move(root)) {}
  ~Service_Dispatcher();

  bool run(const Service_Main_Function& service_main, int lock_fd, int ready_fd);

  const std::string& name() const { return name_; }
  void register_handler(Handler_Function handler);
  bool report(const Service_Status& status);

 private:
  void serve_control(int connection, uint32_t control);
  // Runs the handler when the service takes the control now; the error that refused it else.
  uint32_t deliver_control(uint32_t control);
  // A stop signal waits while the service starts, then arrives as shutdown (or stop when the
  // service takes only that); false while it still waits.
  bool deliver_stop_signal();
  void wake();
  void service_thread_body(const Service_Main_Function& service_main);
  void finish(std::thread& service_thread, int lock_fd);

  const std::string name_;
  const Service_Registry registry_;
  Control_Listener listener_;
  int wake_[2] = {-1, -1};

  std::mutex mutex_;  // guards the members below
  Service_Status status_;
  bool stopped_reported_ = false;
  Handler_Function handler_;
  bool main_returned_ = false;
  std::condition_variable main_returned_cv_;
};

namespace {

std::atomic<Service_Dispatcher*> active_dispatcher{nullptr};
std::atomic<bool> dispatcher_used{false};

// SIGTERM (a system stop, kill) and SIGINT reach the dispatcher through these two: the signal
// handler only notes the request and wakes the main thread's poll.
std::atomic<bool> stop_signalled{false};
std::atomic<int> stop_signal_wake_fd{-1};

void note_stop_signal(int) {
  int saved = errno;
  stop_signalled.store(true);
  int fd = stop_signal_wake_fd.load();
  if (fd >= 0) {
    char byte = 1;
    ssize_t ignored = ::write(fd, &byte, 1);
    (void)ignored;
  }
  errno = saved;
}

// Installs the handler for the dispatcher's lifetime and puts the old ones back after it.
class Stop_Signal_Scope {
 public:
  explicit Stop_Signal_Scope(int wake_fd) {
    stop_signal_wake_fd.store(wake_fd);
    struct sigaction action {};
    action.sa_handler = note_stop_signal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &old_term_);
    ::sigaction(SIGINT, &action, &old_int_);
  }
  ~Stop_Signal_Scope() {
    ::sigaction(SIGTERM, &old_term_, nullptr);
    ::sigaction(SIGINT, &old_int_, nullptr);
    stop_signal_wake_fd.store(-1);
  }
  Stop_Signal_Scope(const Stop_Signal_Scope&) = delete;
  Stop_Signal_Scope& operator=(const Stop_Signal_Scope&) = delete;

 private:
  struct sigaction old_term_ {};
  struct sigaction old_int_ {};
};

// How often a stop signal that waits for the end of start-up looks again.
constexpr int stop_signal_retry_ms = 100;

// How long the dispatcher waits for the service thread after the stopped state.
constexpr auto service_thread_grace = std::chrono::seconds(10);

// A descriptor number from the environment that names an open descriptor, or -1.
int inherited_fd(const char* variable) {
  const char* text = std::getenv(variable);
  if (text == nullptr) return -1;
  char* end = nullptr;
  long fd = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || fd < 0 || fd > 1024 || ::fcntl(static_cast<int>(fd), F_GETFD) < 0) return -1;
  return static_cast<int>(fd);
}

bool accepts(uint32_t accepted, uint32_t control) {
  switch (control) {
    case SERVICE_CONTROL_STOP: return (accepted & SERVICE_ACCEPT_STOP) != 0;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE: return (accepted & SERVICE_ACCEPT_PAUSE_CONTINUE) != 0;
    case SERVICE_CONTROL_SHUTDOWN: return (accepted & SERVICE_ACCEPT_SHUTDOWN) != 0;
    case SERVICE_CONTROL_INTERROGATE: return true;
    default: return false;
  }
}

}  // namespace

Service_Dispatcher::~Service_Dispatcher() {
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
}

bool Service_Dispatcher::run(const Service_Main_Function& service_main, int lock_fd, int ready_fd) {
  std::string why;
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0 || !listener_.open(registry_.control_path(name_), why)) {
    if (why.empty()) why = std::string("pipe: ") + std::strerror(errno);
    KX_LOG_ERROR(class_logger(), "service " << name_ << " cannot take controls: " << why);
    set_last_error(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT, why);
    ::close(ready_fd);
    return false;
  }
  Service_Status first;
  first.current_state = SERVICE_START_PENDING;
  first.wait_hint = 2000;
  if (!report(first)) {
    ::close(ready_fd);
    return false;
  }
  // The manager's start returns once this byte is there: controls can be sent from now on.
  char ready = 'R';
  if (::send(ready_fd, &ready, 1, MSG_NOSIGNAL) != 1)
    KX_LOG_WARN(class_logger(), "the starting manager is gone: " << std::strerror(errno));
  ::close(ready_fd);

  Stop_Signal_Scope signals(wake_[1]);
  bool stop_signal_waits = false;
  std::thread service_thread([this, &service_main] { service_thread_body(service_main); });
  for (;;) {
    pollfd fds[2] = {{wake_[0], POLLIN, 0}, {listener_.fd(), POLLIN, 0}};
    if (::poll(fds, 2, stop_signal_waits ? stop_signal_retry_ms : -1) < 0) {
      if (errno == EINTR) continue;
      KX_LOG_ERROR(class_logger(), "poll: " << std::strerror(errno));
      break;
    }
    if (fds[0].revents != 0) {
      char drain[64];
      while (::read(wake_[0], drain, sizeof drain) > 0) {
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopped_reported_) break;
    }
    if (stop_signalled.exchange(false)) {
      KX_LOG_INFO(class_logger(), "service " << name_ << " asked to stop by a signal");
      stop_signal_waits = true;
    }
    if (stop_signal_waits) stop_signal_waits = !deliver_stop_signal();
    int connection = -1;
    uint32_t control = 0;
    if (fds[1].revents != 0 && listener_.accept_request(connection, control)) serve_control(connection, control);
  }
  listener_.close();
  finish(service_thread, lock_fd);
  return true;
}

void Service_Dispatcher::service_thread_body(const Service_Main_Function& service_main) {
  std::vector<std::string> args{name_};
  std::vector<char*> argv{args[0].data(), nullptr};
  try {
    service_main(1, argv.data());
  } catch (const std::exception& e) {
    KX_LOG_ERROR(class_logger(), "service main function of " << name_ << " ended by exception: " << e.what());
  } catch (...) {
    KX_LOG_ERROR(class_logger(), "service main function of " << name_ << " ended by an unknown exception");
  }
  bool stopped;
  bool registered;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    main_returned_ = true;
    stopped = stopped_reported_;
    registered = static_cast<bool>(handler_);
  }
  main_returned_cv_.notify_all();
  // Without a handler nothing could ever stop the service: it has ended.
  if (!stopped && !registered) {
    KX_LOG_ERROR(class_logger(), "service " << name_ << " returned without registering a control handler");
    Service_Status ended;
    ended.win32_exit_code = ERROR_PROCESS_ABORTED;
    report(ended);
  }
  wake();
}

void Service_Dispatcher::finish(std::thread& service_thread, int lock_fd) {
  // A deletion waits for the service's lock; the lock goes here, under the registry lock, so
  // that a deletion either sees it held and marks the entry (removed here) or sees it free.
  auto release = [&] {
    File_Lock registry_lock;
    Registry_Entry entry;
    if (registry_.lock_registry(registry_lock) && registry_.read_entry(name_, entry) && entry.delete_pending &&
        registry_.remove_entry(name_))
      KX_LOG_INFO(class_logger(), "service " << name_ << " removed after its stop");
    ::close(lock_fd);
  };
  std::unique_lock<std::mutex> lock(mutex_);
  if (main_returned_cv_.wait_for(lock, service_thread_grace, [this] { return main_returned_; })) {
    lock.unlock();
    service_thread.join();
    release();
    return;
  }
  // The stopped state is reported and the thread cannot be ended from outside: the process
  // ends here rather than run its exit code under a running thread.
  KX_LOG_ERROR(class_logger(), "service thread of " << name_ << " still runs after the stop; process ends");
  int code = static_cast<int>(status_.win32_exit_code & 0xff);
  lock.unlock();
  release();
  kxlog::shutdown();
  ::_exit(code);
}

void Service_Dispatcher::serve_control(int connection, uint32_t control) {
  uint32_t error = deliver_control(control);
  Service_Status current;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    current = status_;
  }
  Control_Listener::reply(connection, error, current);
}

uint32_t Service_Dispatcher::deliver_control(uint32_t control) {
  Service_Status current;
  Handler_Function handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    current = status_;
    handler = handler_;
  }
  uint32_t error = ERROR_SUCCESS;
  if (control < SERVICE_CONTROL_STOP || control > SERVICE_CONTROL_SHUTDOWN)
    error = ERROR_INVALID_SERVICE_CONTROL;
  else if (current.current_state == SERVICE_STOPPED)
    error = ERROR_SERVICE_NOT_ACTIVE;
  else if (!handler || current.current_state == SERVICE_START_PENDING ||
           current.current_state == SERVICE_STOP_PENDING || !accepts(current.controls_accepted, control))
    error = ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
  if (error != ERROR_SUCCESS) {
    KX_LOG_DEBUG(class_logger(), "service " << name_ << " control " << control << " refused: " << error);
    return error;
  }
  KX_LOG_DEBUG(class_logger(), "service " << name_ << " control " << control);
  try {
    handler(control);
  } catch (const std::exception& e) {
    KX_LOG_ERROR(class_logger(), "control handler of " << name_ << " threw: " << e.what());
  } catch (...) {
    KX_LOG_ERROR(class_logger(), "control handler of " << name_ << " threw an unknown exception");
  }
  return ERROR_SUCCESS;
}

bool Service_Dispatcher::deliver_stop_signal() {
  Service_Status current;
  bool has_handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    current = status_;
    has_handler = static_cast<bool>(handler_);
  }
  switch (current.current_state) {
    case SERVICE_START_PENDING: return false;
    case SERVICE_STOPPED:
    case SERVICE_STOP_PENDING: return true;  // already on its way out
    default: break;
  }
  if (!has_handler) return true;
  uint32_t control = accepts(current.controls_accepted, SERVICE_CONTROL_SHUTDOWN) ? SERVICE_CONTROL_SHUTDOWN
                     : accepts(current.controls_accepted, SERVICE_CONTROL_STOP)   ? SERVICE_CONTROL_STOP
                                                                                  : 0;
  if (control == 0) {
    KX_LOG_WARN(class_logger(), "service " << name_ << " takes neither stop nor shutdown: the signal is dropped");
    return true;
  }
  deliver_control(control);
  return true;
}

void Service_Dispatcher::register_handler(Handler_Function handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = std::move(handler);
}

bool Service_Dispatcher::report(const Service_Status& status) {
  if (status.current_state < SERVICE_STOPPED || status.current_state > SERVICE_PAUSED) {
    set_last_error(ERROR_INVALID_DATA, "state " + std::to_string(status.current_state));
    return false;
  }
  Service_Status s = status;
  bool written = false;
  s.service_type = SERVICE_WIN32_OWN_PROCESS;
  s.process_id = static_cast<uint32_t>(::getpid());
  if (s.current_state == SERVICE_STOPPED) {
    s.controls_accepted = 0;
    // A service that reads as stopped has its log complete.
    kxlog::flush();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_reported_) {
      set_last_error(ERROR_INVALID_HANDLE, "the service has already reported stopped");
      return false;
    }
    written = registry_.write_status(name_, s);
    if (!written)
      KX_LOG_ERROR(class_logger(), "status of " << name_ << " not written: " << last_error_message());
    // The stopped state ends the service whether or not it reached the registry (its folder may
    // be gone): a manager then reads the ended process as stopped, and the process must not
    // linger with nothing left that could stop it.
    if (written || s.current_state == SERVICE_STOPPED) {
      status_ = s;
      stopped_reported_ = s.current_state == SERVICE_STOPPED;
    }
  }
  if (s.current_state == SERVICE_STOPPED) wake();
  return written;
}

void Service_Dispatcher::wake() {
  char byte = 1;
  ssize_t ignored = ::write(wake_[1], &byte, 1);
  (void)ignored;
}

bool start_service_ctrl_dispatcher(const Service_Table_Entry& entry) {
  auto fail = [](std::string detail) {
    set_last_error(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT, std::move(detail));
    return false;
  };
  const char* marker = std::getenv(env_service);
  const char* root = std::getenv(env_root);
  if (marker == nullptr || root == nullptr || *root == '\0') return fail("not started by the service manager");
  if (entry.service_name != marker)
    return fail("started as service '" + std::string(marker) + "', not '" + entry.service_name + "'");
  if (!entry.service_main) return fail("no service main function");
  int lock_fd = inherited_fd(env_lock_fd);
  int ready_fd = inherited_fd(env_ready_fd);
  if (lock_fd < 0 || ready_fd < 0) return fail("the descriptors from the service manager are missing");
  if (dispatcher_used.exchange(true)) {
    set_last_error(ERROR_SERVICE_ALREADY_RUNNING, "the dispatcher runs once per process");
    return false;
  }
  // Nothing that this service starts is itself a service, nor holds its lock.
  ::fcntl(lock_fd, F_SETFD, FD_CLOEXEC);
  ::fcntl(ready_fd, F_SETFD, FD_CLOEXEC);
  ::unsetenv(env_service);
  ::unsetenv(env_lock_fd);
  ::unsetenv(env_ready_fd);

  Service_Dispatcher dispatcher(entry.service_name, root);
  active_dispatcher = &dispatcher;
  bool ok = dispatcher.run(entry.service_main, lock_fd, ready_fd);
  active_dispatcher = nullptr;
  return ok;
}

Service_Status_Handle register_service_ctrl_handler(const std::string& service_name, Handler_Function handler) {
  Service_Dispatcher* dispatcher = active_dispatcher;
  if (dispatcher == nullptr) {
    set_last_error(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT, "no dispatcher runs in this process");
    return nullptr;
  }
  if (service_name != dispatcher->name()) {
    set_last_error(ERROR_SERVICE_DOES_NOT_EXIST, service_name + " is not this process's service");
    return nullptr;
  }
  if (!handler) {
    set_last_error(ERROR_INVALID_PARAMETER, "no handler");
    return nullptr;
  }
  dispatcher->register_handler(std::move(handler));
  return dispatcher;
}

bool set_service_status(Service_Status_Handle handle, const Service_Status& status) {
  if (handle == nullptr || handle != active_dispatcher) {
    set_last_error(ERROR_INVALID_HANDLE, "not a status handle of the running dispatcher");
    return false;
  }
  return handle->report(status);
}

}  // namespace svc
