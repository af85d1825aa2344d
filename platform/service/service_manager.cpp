/*
 * Carries out the manager's operations on services by combining registry files, two kinds of lock
 * and the control channel. The registry lock makes a check and the write that follows it one step;
 * the service lock, held by a service process for its life, tells whether that process still
 * exists. Where both are needed, the registry lock is taken first. A start writes the pending
 * status, launches the program with the locked descriptor, lets the registry lock go and then
 * waits for the dispatcher's word. Failures come back as false or null, with the reason in the
 * thread's last error.
 */
#include "platform/service/service_manager.h"

#include "platform/logging/log.h"
#include "platform/service/control_channel.h"
#include "platform/service/file_lock.h"
#include "platform/service/service_launcher.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace svc {

namespace {

log4cplus::Logger& manager_logger() {
  // Created on first use; the language makes this initialization happen once even when several
  // threads arrive together.
  static log4cplus::Logger logger = kxlog::get("Service_Manager");
  return logger;
}

// Returns false so that a bool function can record its error and leave in one statement; functions
// that return a pointer call it and then return null themselves.
bool fail(uint32_t code, std::string detail = {}) {
  set_last_error(code, std::move(detail));
  return false;
}

bool valid_start_type(uint32_t start_type) {
  return start_type == SERVICE_AUTO_START || start_type == SERVICE_DEMAND_START || start_type == SERVICE_DISABLED;
}

// The status of a service whose process is gone: what it reported last when that was the
// stopped state, otherwise stopped with 1067 (written back, so that no stale state stays).
// A service marked for deletion is removed here. Called with the registry lock and the service
// lock held (no process can run the service meanwhile).
Service_Status settle_stopped(const Service_Registry& registry, const Registry_Entry& entry) {
  const std::string& name = entry.config.name;
  Service_Status status;
  // The lock is free, so any state but stopped is stale: a file that still says running becomes
  // stopped with 1067. A read-only registry gives the same answer without writing it.
  if (!registry.read_status(name, status) || status.current_state != SERVICE_STOPPED) {
    status = Service_Status{};
    status.win32_exit_code = ERROR_PROCESS_ABORTED;
    if (!registry.read_only()) {
      KX_LOG_WARN(manager_logger(), "service " << name << " ended without reporting stopped");
      registry.write_status(name, status);
    }
  }
  // Cleared in the returned copy, after the write above: the process is gone and the system may
  // give its number to another one.
  status.process_id = 0;
  status.controls_accepted = 0;
  // The caller still gets this last status, as the entry here is a copy in memory; the next
  // operation on the name no longer finds it.
  if (entry.delete_pending && !registry.read_only() && registry.remove_entry(name))
    KX_LOG_INFO(manager_logger(), "service " << name << " removed after its stop");
  return status;
}

// The current status; the registry lock is held by the caller.
bool current_status(const Service_Registry& registry, const Registry_Entry& entry, Service_Status& status) {
  // Declared outside the switch so that the lock a not_running probe takes is still held while
  // settle_stopped writes or removes files.
  File_Lock service_lock;
  switch (registry.probe(entry.config.name, service_lock)) {
    case Service_Registry::Probe::failed: return false;
    // The state read here can be stopped although the process lives: it has reported its stop and
    // is still winding down.
    case Service_Registry::Probe::running: return registry.read_status(entry.config.name, status);
    case Service_Registry::Probe::not_running: status = settle_stopped(registry, entry); return true;
  }
  return false;
}

// True means refused, the reverse of the other helpers here, so callers test it and leave at once.
// The error set is 5.
bool refuse_read_only(const Service_Registry& registry, const std::string& what) {
  if (!registry.read_only()) return false;
  fail(ERROR_ACCESS_DENIED, what + ": the registry is open for reading only");
  return true;
}

// Reads the entry of an opened service under the registry lock.
bool locked_entry(const Service& service, File_Lock& registry_lock, Registry_Entry& entry) {
  // The lock comes first, so the entry cannot change between this read and the caller's use of it.
  // Both objects belong to the caller, which keeps the lock after the return.
  return service.registry().lock_registry(registry_lock) && service.registry().read_entry(service.name(), entry);
}

// A service that has reported stopped keeps its lock until its process has wound down (its
// service thread ended): start and delete wait for that, a bounded time, rather than refuse
// or run two processes of one service side by side.
// False when `abandon`, asked between the looks, gave the wait up.
bool wait_for_wind_down(const Service& service, const std::function<bool()>& abandon) {
  const Service_Registry& registry = service.registry();
  // 1500 looks with 10 ms between them make about 15 seconds, longer than the 10 seconds the
  // dispatcher grants its service thread before it ends the process.
  for (int i = 0; i < 1500; ++i) {
    if (abandon && abandon()) return false;
    {
      // These locks must go before the sleep: the ending process takes the registry lock itself
      // before it closes its service lock, so holding it here would stall the very end that is
      // waited for.
      File_Lock registry_lock;
      Registry_Entry entry;
      File_Lock service_lock;
      Service_Status status;
      // A failed lock or read also ends the wait with true. True means that waiting has no more
      // use, not that the process is gone; callers check again and report the real error.
      if (!locked_entry(service, registry_lock, entry) ||
          registry.probe(service.name(), service_lock) != Service_Registry::Probe::running ||
          !registry.read_status(service.name(), status) || status.current_state != SERVICE_STOPPED)
        return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Time ran out with the process still there. The caller's own probe then sees it running: a
  // start fails with 1056, a deletion marks the entry.
  return true;
}

// Failed and abandoned are kept apart because start_service ends the process after the first and
// leaves it running after the second.
enum class Dispatcher_Wait { ready, failed, abandoned };

// Waits for the new process's dispatcher; `abandon`, when there is one, is asked at every slice
// of the wait.
Dispatcher_Wait wait_for_dispatcher(int ready_fd, const std::function<bool()>& abandon) {
  if (abandon) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(service_connect_timeout_ms);
    pollfd ready{ready_fd, POLLIN, 0};
    while (std::chrono::steady_clock::now() < deadline) {
      // Waits in short slices so that abandon is asked between them; an interrupted poll counts as
      // a slice that brought nothing. The last slice may run past the deadline.
      const int rc = ::poll(&ready, 1, abandon_slice_ms);
      if (rc > 0) break;  // the word, or the socket closed: read below
      if (rc < 0 && errno != EINTR) return Dispatcher_Wait::failed;
      if (abandon()) return Dispatcher_Wait::abandoned;
    }
  }
  // With abandon the time has been spent above, so 0 takes one last look, and a word that came
  // right at the deadline still counts. Without it, wait_ready does the whole wait.
  const int wait_ms = abandon ? 0 : service_connect_timeout_ms;
  return Service_Launcher::wait_ready(ready_fd, wait_ms) ? Dispatcher_Wait::ready : Dispatcher_Wait::failed;
}

// Ends a service process that did not connect in time, with its process group (a wrapper
// script's children go too), and waits a little for its lock to be freed.
void end_unready_process(const Service_Registry& registry, const std::string& name, pid_t pid) {
  // The launcher's intermediate process opened the session, so the group bears its number and not
  // pid: intermediate 1200 and service 1201 give group 1200. A group of 1 or less must not be
  // negated, since kill with -1 reaches every process it may signal, and the caller's own group
  // would take the caller along.
  pid_t group = ::getpgid(pid);
  if (group > 1 && group != ::getpgrp()) ::kill(-group, SIGKILL);
  else ::kill(pid, SIGKILL);
  // SIGKILL takes effect after kill returns, so the lock is looked at for up to about 5 seconds.
  // Nothing tells the caller whether it came free; it has to probe again.
  for (int i = 0; i < 500; ++i) {
    File_Lock lock;
    if (registry.probe(name, lock) != Service_Registry::Probe::running) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

std::unique_ptr<Service_Manager> open_sc_manager() { return open_sc_manager(Service_Registry::default_root()); }

std::unique_ptr<Service_Manager> open_sc_manager(const std::string& root) {
  auto manager = std::make_unique<Service_Manager>(root);
  if (!manager->registry().open()) return nullptr;
  return manager;
}

// Services can be opened and queried through this manager, while create, start, control, change
// and delete are refused with 5.
std::unique_ptr<Service_Manager> open_sc_manager_read_only(const std::string& root) {
  auto manager = std::make_unique<Service_Manager>(root, true);
  if (!manager->registry().open()) return nullptr;
  return manager;
}

// Checks the arguments first without a lock, then does the name checks and the write under one
// registry lock, so that two installs of the same name cannot both pass.
std::unique_ptr<Service> create_service(Service_Manager& manager, const Service_Config& config) {
  if (refuse_read_only(manager.registry(), "install " + config.name)) return nullptr;
  std::string reason;
  if (!Service_Registry::valid_name(config.name, reason)) {
    fail(ERROR_INVALID_NAME, reason);
    return nullptr;
  }
  if (config.program.empty() || config.program[0] != '/') {
    fail(ERROR_INVALID_PARAMETER, "the program path must be absolute: '" + config.program + "'");
    return nullptr;
  }
  if (!valid_start_type(config.start_type)) {
    fail(ERROR_INVALID_PARAMETER, "start type " + std::to_string(config.start_type) + " is not 2, 3 or 4");
    return nullptr;
  }
  Registry_Entry entry;
  entry.config = config;
  // Filled in before the duplicate check, so the default takes part in it: service demo without a
  // display name also claims demo as one.
  if (entry.config.display_name.empty()) entry.config.display_name = config.name;
  const Service_Config& c = entry.config;

  const Service_Registry& registry = manager.registry();
  File_Lock registry_lock;
  if (!registry.lock_registry(registry_lock)) return nullptr;
  Registry_Entry existing;
  if (registry.read_entry(c.name, existing)) {
    fail(existing.delete_pending ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS, c.name);
    return nullptr;
  }
  // read_entry fails for an absent entry and for an unreadable one alike. Only 1060 means the name
  // is free; on another error the install stops, with that error kept, rather than write over the
  // entry.
  if (get_last_error() != ERROR_SERVICE_DOES_NOT_EXIST) return nullptr;
  for (const std::string& other : registry.list_names()) {
    // One unreadable entry does not block new installs, but its names take no part in the
    // comparison.
    if (!registry.read_entry(other, existing)) {
      KX_LOG_WARN(manager_logger(), "skipped while checking names: " << last_error_message());
      continue;
    }
    const Service_Config& o = existing.config;
    // Names and display names share one space: if service a is displayed as Mail, a new service
    // can be neither named nor displayed as Mail. Equal names were caught above.
    if (o.display_name == c.display_name || o.name == c.display_name || o.display_name == c.name) {
      fail(ERROR_DUPLICATE_SERVICE_NAME, "service " + o.name + " has the name or display name");
      return nullptr;
    }
  }
  if (!registry.write_entry(entry)) return nullptr;
  // A folder left without an entry may hold an old status: a new service starts stopped.
  File_Lock service_lock;
  // The status is reset only with the service lock in hand; if a process still holds it, the file
  // is left to that process.
  if (registry.probe(c.name, service_lock) == Service_Registry::Probe::not_running)
    registry.write_status(c.name, Service_Status{});
  KX_LOG_INFO(manager_logger(), "service " << c.name << " installed, program " << c.program);
  return std::make_unique<Service>(manager, c.name);
}

// Reads the entry just to learn that it exists. Later operations read it again, so they can fail
// with 1060 after a successful open; an entry marked for deletion still opens.
std::unique_ptr<Service> open_service(Service_Manager& manager, const std::string& name) {
  std::string reason;
  if (!Service_Registry::valid_name(name, reason)) {
    fail(ERROR_INVALID_NAME, reason);
    return nullptr;
  }
  Registry_Entry entry;
  if (!manager.registry().read_entry(name, entry)) return nullptr;
  return std::make_unique<Service>(manager, name);
}

bool start_service(Service& service, const std::function<bool()>& abandon) {
  const Service_Registry& registry = service.registry();
  const std::string& name = service.name();
  if (refuse_read_only(registry, "start " + name)) return false;
  pid_t pid = 0;
  int ready_fd = -1;
  // Done before the registry lock is taken, because each look takes that lock itself and the
  // ending process needs it too.
  if (!wait_for_wind_down(service, abandon)) {
    KX_LOG_INFO(manager_logger(), "service " << name << ": the end of its last process is no longer waited for");
    return fail(ERROR_OPERATION_ABORTED, "the start of " + name + " was abandoned by its caller");
  }
  {
    // Both locks are held only in this block. The wait for the dispatcher comes after it, so a
    // slow start does not keep other operations from the registry.
    File_Lock registry_lock;
    Registry_Entry entry;
    if (!locked_entry(service, registry_lock, entry)) return false;
    if (entry.delete_pending) return fail(ERROR_SERVICE_MARKED_FOR_DELETE, name);
    if (entry.config.start_type == SERVICE_DISABLED) return fail(ERROR_SERVICE_DISABLED, name);
    File_Lock service_lock;
    // Decides afresh, since another caller may have started the service after the wait. On
    // not_running, service_lock now holds the lock that the new process will inherit.
    switch (registry.probe(name, service_lock)) {
      case Service_Registry::Probe::failed: return false;
      case Service_Registry::Probe::running: return fail(ERROR_SERVICE_ALREADY_RUNNING, name);
      case Service_Registry::Probe::not_running: break;
    }
    Service_Status pending;
    pending.current_state = SERVICE_START_PENDING;
    pending.wait_hint = 2000;
    // Written before the launch: afterwards it could overwrite a status that the new process has
    // already reported.
    if (!registry.write_status(name, pending)) return false;
    // The new process inherits the locked descriptor: from here on the lock is its own.
    if (!Service_Launcher::launch(entry.config.program, name, registry.root(), service_lock.fd(), pid, ready_fd)) {
      // Saved first, because the status write below can replace the last error. The same code
      // becomes the exit code, so a missing program leaves the service stopped with 2.
      uint32_t code = get_last_error();
      std::string detail = last_error_detail();
      KX_LOG_ERROR(manager_logger(), "service " << name << " cannot start: " << last_error_message());
      Service_Status stopped;
      stopped.win32_exit_code = code;
      registry.write_status(name, stopped);
      return fail(code, detail);
    }
  }
  const Dispatcher_Wait wait = wait_for_dispatcher(ready_fd, abandon);
  ::close(ready_fd);
  // Ready means that the dispatcher listens and has reported start pending, not that the service
  // runs; its progress shows in the status.
  if (wait == Dispatcher_Wait::ready) {
    KX_LOG_INFO(manager_logger(), "service " << name << " started, process " << pid);
    return true;
  }
  if (wait == Dispatcher_Wait::abandoned) {
    // Its caller is going away: the process is left to start (its dispatcher finds the manager
    // gone and goes on); ending it would undo a start that may only be slow.
    KX_LOG_INFO(manager_logger(), "service " << name << " (process " << pid << ") is no longer waited for");
    return fail(ERROR_OPERATION_ABORTED, "the start of " + name + " was abandoned by its caller");
  }
  // Also reached before the time is up when the program ended at once or closed the socket.
  KX_LOG_ERROR(manager_logger(), "service " << name << " (process " << pid << ") did not connect to the manager");
  File_Lock registry_lock;
  // Held from the kill to the status write, so that no other start can slip in and have its status
  // overwritten.
  if (registry.lock_registry(registry_lock)) {
    end_unready_process(registry, name, pid);
    File_Lock service_lock;
    // A lock that is still held means a live process, whose status is left alone.
    if (registry.probe(name, service_lock) == Service_Registry::Probe::not_running) {
      Service_Status stopped;
      stopped.win32_exit_code = ERROR_SERVICE_REQUEST_TIMEOUT;
      registry.write_status(name, stopped);
    }
  }
  // Set last, since the cleanup above may have left errors of its own.
  return fail(ERROR_SERVICE_REQUEST_TIMEOUT, "process " + std::to_string(pid) + " of " + name +
                                                 " did not connect its dispatcher");
}

bool control_service(Service& service, uint32_t control, Service_Status& status,
                     const std::function<bool()>& abandon) {
  if (control < SERVICE_CONTROL_STOP || control > SERVICE_CONTROL_SHUTDOWN)
    return fail(ERROR_INVALID_SERVICE_CONTROL, "control " + std::to_string(control));
  if (refuse_read_only(service.registry(), "control " + service.name())) return false;
  // Takes the registry lock for one read and drops it on return, so it is not held while the
  // handler runs; a service that stops needs that lock to finish.
  auto read_status = [&]() {
    File_Lock registry_lock;
    Registry_Entry entry;
    return locked_entry(service, registry_lock, entry) && current_status(service.registry(), entry, status);
  };
  if (!read_status()) return false;
  if (status.current_state == SERVICE_STOPPED) return fail(ERROR_SERVICE_NOT_ACTIVE, service.name());

  // Two results: err tells whether the exchange worked, error is the service's own answer, such as
  // 1061 for a control it does not take now.
  uint32_t error = 0;
  Service_Status reported;
  int err = send_control(service.registry().control_path(service.name()), control, service_control_timeout_ms,
                         error, reported, abandon);
  if (err == ECANCELED) {
    // The control has reached the service (or is about to); only its answer is not waited for.
    KX_LOG_INFO(manager_logger(), "service " << service.name() << ": the answer to control " << control
                                             << " is no longer waited for");
    return fail(ERROR_OPERATION_ABORTED, "control " + std::to_string(control) + " of " + service.name() +
                                             " was abandoned by its caller");
  }
  if (err == ETIMEDOUT) return fail(ERROR_SERVICE_REQUEST_TIMEOUT, service.name() + ": the handler did not answer");
  if (err != 0) {
    // Not reachable: the process is between start and its dispatcher, or has just ended.
    if (!read_status()) return false;
    if (status.current_state == SERVICE_STOPPED) return fail(ERROR_SERVICE_NOT_ACTIVE, service.name());
    return fail(ERROR_SERVICE_CANNOT_ACCEPT_CTRL, service.name() + ": " + std::strerror(err));
  }
  // Copied before the refusal is checked, so the caller learns the current state even when the
  // control was refused.
  status = reported;
  if (error != ERROR_SUCCESS) return fail(error, service.name());
  // Clears what an earlier failure may have left, so get_last_error gives 0 after a delivered
  // control.
  set_last_error(ERROR_SUCCESS);
  return true;
}

// More than a read: when the process is gone, it may write the settled status or remove an entry
// marked for deletion.
bool query_service_status(Service& service, Service_Status& status) {
  File_Lock registry_lock;
  Registry_Entry entry;
  return locked_entry(service, registry_lock, entry) && current_status(service.registry(), entry, status);
}

bool query_service_config(Service& service, Service_Config& config) {
  Registry_Entry entry;
  // config stays untouched when the read fails. An entry marked for deletion still answers.
  if (!service.registry().read_entry(service.name(), entry)) return false;
  config = entry.config;
  return true;
}

namespace {

// Reads, changes and writes the entry under one registry lock. If one caller sets the start type
// while another sets the description, the second starts from the first one's result and both
// changes last.
template <typename Change>
bool change_entry(Service& service, Change change) {
  if (refuse_read_only(service.registry(), "change " + service.name())) return false;
  File_Lock registry_lock;
  Registry_Entry entry;
  if (!locked_entry(service, registry_lock, entry)) return false;
  if (entry.delete_pending) return fail(ERROR_SERVICE_MARKED_FOR_DELETE, service.name());
  change(entry.config);
  return service.registry().write_entry(entry);
}

}  // namespace

bool change_service_config(Service& service, uint32_t start_type) {
  if (!valid_start_type(start_type))
    return fail(ERROR_INVALID_PARAMETER, "start type " + std::to_string(start_type) + " is not 2, 3 or 4");
  // A running process is not affected; start_service reads the value at the next start.
  return change_entry(service, [&](Service_Config& c) { c.start_type = start_type; });
}

bool change_service_description(Service& service, const std::string& description) {
  return change_entry(service, [&](Service_Config& c) { c.description = description; });
}

bool delete_service(Service& service) {
  const Service_Registry& registry = service.registry();
  if (refuse_read_only(registry, "delete " + service.name())) return false;
  // The result needs no check: without an abandon function it is true in every case, and the probe
  // below decides.
  wait_for_wind_down(service, {});
  File_Lock registry_lock;
  Registry_Entry entry;
  if (!locked_entry(service, registry_lock, entry)) return false;
  if (entry.delete_pending) return fail(ERROR_SERVICE_MARKED_FOR_DELETE, service.name());
  File_Lock service_lock;
  switch (registry.probe(service.name(), service_lock)) {
    case Service_Registry::Probe::failed: return false;
    case Service_Registry::Probe::not_running:
      KX_LOG_INFO(manager_logger(), "service " << service.name() << " removed");
      // service_lock is held during the removal, so no process can be running the service.
      return registry.remove_entry(service.name());
    case Service_Registry::Probe::running:
      // The process removes the entry itself when it finishes; if it dies before that, the next
      // status read does. Until then start, change and another delete fail with 1072, while
      // queries and controls still work.
      entry.delete_pending = true;
      KX_LOG_INFO(manager_logger(), "service " << service.name() << " marked for deletion");
      return registry.write_entry(entry);
  }
  return false;
}

// The lock ends with this call, so a listed name may be gone by the time it is opened.
bool enum_services(Service_Manager& manager, std::vector<std::string>& names) {
  File_Lock registry_lock;
  if (!manager.registry().lock_registry(registry_lock)) return false;
  names = manager.registry().list_names();
  return true;
}

}  // namespace svc
