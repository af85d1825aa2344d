// The registry folder of the service manager. Layout under the root:
//   .lock            held by a manager for each short read-check-write of the registry
//   NAME/config      the service's entry (key=value)
//   NAME/status      the status its process last reported, replaced whole at every report
//   NAME/lock        locked by the service's process for its whole life: no holder, no process
//   NAME/control     the local socket on which the running service takes controls
// Every failing operation sets the thread's last error (service_error.h).
#pragma once

#include "platform/service/file_lock.h"
#include "platform/service/service_types.h"

#include <string>
#include <vector>

namespace svc {

// A registry entry as stored: the configuration and whether deletion waits for the stop.
struct Registry_Entry {
  Service_Config config;
  bool delete_pending = false;
};

class Service_Registry {
 public:
  // The folder used when SVCCTL_ROOT is not set.
  static constexpr const char* system_root = "/var/lib/svcctl";

  // SVCCTL_ROOT made absolute, or the system folder.
  static std::string default_root();

  // Service names are folder names: 1 to 255 bytes, no '/', '\', control character or
  // leading '.'. False with the reason.
  static bool valid_name(const std::string& name, std::string& reason);

  // A read-only registry creates and writes nothing: a missing root reads as a registry without
  // services, and the lock files are only taken where they exist.
  explicit Service_Registry(std::string root, bool read_only = false)
      : root_(std::move(root)), read_only_(read_only) {}

  // Creates the root folder when it is missing (a read-only registry only checks it).
  bool open();

  const std::string& root() const { return root_; }
  bool read_only() const { return read_only_; }
  std::string service_dir(const std::string& name) const { return root_ + "/" + name; }
  std::string config_path(const std::string& name) const { return service_dir(name) + "/config"; }
  std::string status_path(const std::string& name) const { return service_dir(name) + "/status"; }
  std::string lock_path(const std::string& name) const { return service_dir(name) + "/lock"; }
  std::string control_path(const std::string& name) const { return service_dir(name) + "/control"; }

  // Takes the registry lock (waits for it). Read-only and without a lock file: nothing to lock
  // against, since every writer makes the lock file first.
  bool lock_registry(File_Lock& lock) const;

  // The entry of a service: 1060 when there is none, 1009 when its file is malformed.
  bool read_entry(const std::string& name, Registry_Entry& entry) const;
  bool write_entry(const Registry_Entry& entry) const;

  // The status file: a service that never ran reads as stopped; 1009 when malformed.
  bool read_status(const std::string& name, Service_Status& status) const;
  bool write_status(const std::string& name, const Service_Status& status) const;

  // Whether a process holds the service's lock. Not held: the lock is taken into `lock` and
  // stays with the caller (who may hand it to a new service process).
  enum class Probe { running, not_running, failed };
  Probe probe(const std::string& name, File_Lock& lock) const;

  // Removes the service's folder with everything in it.
  bool remove_entry(const std::string& name) const;

  // The names of the folders that hold an entry, sorted.
  std::vector<std::string> list_names() const;

 private:
  std::string root_;
  bool read_only_ = false;
};

}  // namespace svc
