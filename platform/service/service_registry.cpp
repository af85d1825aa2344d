/*
 * Keeps each service as a folder of small key=value files and turns them into checked structs and
 * back. Reads go through one loader that tells a missing file from a bad one, and each caller
 * decides what missing means; writes replace a file through the atomic writer. No read or write
 * here takes the registry lock by itself, so a caller that reads, checks and then writes has to
 * hold lock_registry across all three steps. Whether a service runs is decided by its lock file
 * through probe, not by the state in its status file.
 */
#include "platform/service/service_registry.h"

#include "platform/files/atomic_file.h"
#include "platform/service/key_value_file.h"
#include "platform/service/service_error.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace svc {

namespace {

// Registry files are small; a larger one is not ours.
constexpr size_t max_registry_file = 64 * 1024;

// Returns false in every case, so that callers can set the error and fail in one return statement.
bool fail_errno(int err, const std::string& what) {
  set_last_error(error_from_errno(err), what + ": " + std::strerror(err));
  return false;
}

bool fail_corrupt(const std::string& path, const std::string& reason) {
  set_last_error(ERROR_BADDB, path + ": " + reason);
  return false;
}

// Reads and parses one registry file: missing when there is none, failed with the last
// error set.
enum class Load { ok, missing, failed };

// Leaves the last error alone when the file is missing, because that is a failure for read_entry
// but a normal answer for read_status.
Load load_registry_file(const std::string& path, Key_Value_File& file) {
  std::string text;
  int err = 0;
  if (!read_small_file(path, max_registry_file, text, err)) {
    // ENOTDIR means that a part of the path is a plain file, so no registry file can exist below
    // it either.
    if (err == ENOENT || err == ENOTDIR) return Load::missing;
    // A file over 65536 bytes is reported as a malformed registry (1009), not as a read error.
    if (err == EFBIG) fail_corrupt(path, "larger than a registry file can be");
    else fail_errno(err, "cannot read " + path);
    return Load::failed;
  }
  std::string error;
  if (!file.parse(text, error)) {
    fail_corrupt(path, error);
    return Load::failed;
  }
  return Load::ok;
}

}  // namespace

std::string Service_Registry::default_root() {
  const char* env = std::getenv("SVCCTL_ROOT");
  if (env == nullptr || *env == '\0') return system_root;
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(env, ec);
  if (ec) return env;
  // The path is normalised as text, without following links. With the current folder /home/x,
  // "reg/../svc/" becomes "/home/x/svc/" and then "/home/x/svc"; the loop leaves a lone "/" as it
  // is.
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

bool Service_Registry::valid_name(const std::string& name, std::string& reason) {
  if (name.empty() || name.size() > 255) {
    reason = "a service name has 1 to 255 bytes";
    return false;
  }
  // The bytes are compared as unsigned: as signed char, the bytes of UTF-8 letters from 0x80 up
  // would be negative and fail the control character test.
  for (unsigned char c : name) {
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) {
      reason = "a service name holds no '/', '\\' or control character";
      return false;
    }
  }
  // This keeps out "." and "..", which would lead out of the service's own folder, and ".lock",
  // the registry's own file.
  if (name[0] == '.') {
    reason = "a service name does not begin with '.'";
    return false;
  }
  return true;
}

bool Service_Registry::open() {
  std::error_code ec;
  // A missing root counts as opened here; list_names then finds nothing and read_entry answers
  // 1060.
  if (read_only_ && !std::filesystem::exists(root_, ec)) return true;
  if (!read_only_) std::filesystem::create_directories(root_, ec);
  if (ec) return fail_errno(ec.value(), "cannot create registry folder " + root_);
  if (!std::filesystem::is_directory(root_, ec)) {
    set_last_error(ERROR_FILE_NOT_FOUND, root_ + " is not a folder");
    return false;
  }
  return true;
}

bool Service_Registry::lock_registry(File_Lock& lock) const {
  if (lock.lock(root_ + "/.lock", true, !read_only_) != File_Lock::Result::locked) {
    // True is returned without the lock being held, so for a read-only registry success does not
    // prove that writers are kept out.
    if (read_only_ && (lock.error() == ENOENT || lock.error() == ENOTDIR)) return true;
    return fail_errno(lock.error(), "cannot lock " + root_ + "/.lock");
  }
  return true;
}

// Fills a local entry and hands it over only after the last check, so the caller's entry is
// unchanged on failure.
bool Service_Registry::read_entry(const std::string& name, Registry_Entry& entry) const {
  std::string path = config_path(name);
  Key_Value_File file;
  switch (load_registry_file(path, file)) {
    case Load::ok: break;
    case Load::missing: set_last_error(ERROR_SERVICE_DOES_NOT_EXIST, name); return false;
    case Load::failed: return false;
  }
  std::string error;
  uint32_t delete_pending = 0;
  Registry_Entry e;
  // The chain stops at the first failure, so error describes that one. Only description and
  // delete_pending may be absent; write_entry leaves out the latter when it is false, and it then
  // reads as 0.
  if (!file.check_keys({"name", "display_name", "description", "program", "start_type", "delete_pending"},
                       error) ||
      !file.get_text("name", e.config.name, error) ||
      !file.get_text("display_name", e.config.display_name, error) ||
      !file.get_text("program", e.config.program, error) ||
      !file.get_number("start_type", e.config.start_type, error) ||
      (file.has("description") && !file.get_text("description", e.config.description, error)) ||
      (file.has("delete_pending") && !file.get_number("delete_pending", delete_pending, error)))
    return fail_corrupt(path, error);
  // A folder copied or renamed by hand is refused: folder "a" holding name=b gives 1009.
  if (e.config.name != name)
    return fail_corrupt(path, "name '" + e.config.name + "' does not match its folder '" + name + "'");
  if (e.config.start_type < SERVICE_AUTO_START || e.config.start_type > SERVICE_DISABLED)
    return fail_corrupt(path, "start_type " + std::to_string(e.config.start_type) + " is not 2, 3 or 4");
  if (e.config.program.empty() || e.config.program[0] != '/')
    return fail_corrupt(path, "program is not an absolute path");
  if (delete_pending > 1) return fail_corrupt(path, "delete_pending is not 0 or 1");
  e.delete_pending = delete_pending == 1;
  entry = std::move(e);
  return true;
}

bool Service_Registry::write_entry(const Registry_Entry& entry) const {
  const Service_Config& c = entry.config;
  std::error_code ec;
  // Until the config file is written, the new folder does not count as a service: list_names skips
  // it and read_entry answers 1060.
  std::filesystem::create_directories(service_dir(c.name), ec);
  if (ec) return fail_errno(ec.value(), "cannot create " + service_dir(c.name));
  Key_Value_File file;
  file.set("name", c.name);
  file.set("display_name", c.display_name);
  file.set("description", c.description);
  file.set("program", c.program);
  file.set_number("start_type", c.start_type);
  if (entry.delete_pending) file.set_number("delete_pending", 1);
  if (write_file_atomically(config_path(c.name), file.format("service entry; svcctl reads it at every use")) !=
      Atomic_Write_Result::ok) {
    // errno is saved first, since building the message calls code that may change it.
    const int err = errno;
    return fail_errno(err, "cannot write " + config_path(c.name));
  }
  return true;
}

bool Service_Registry::read_status(const std::string& name, Service_Status& status) const {
  std::string path = status_path(name);
  Key_Value_File file;
  switch (load_registry_file(path, file)) {
    case Load::ok: break;
    // A name that was never installed also ends here and reads as a default status, so only
    // read_entry tells whether the service exists.
    case Load::missing: status = Service_Status{}; return true;
    case Load::failed: return false;
  }
  std::string error;
  Service_Status s;
  // Unlike in an entry, all eight keys are required; one missing number makes the whole status
  // malformed and leaves the caller's status unchanged.
  if (!file.check_keys({"service_type", "state", "controls_accepted", "win32_exit_code",
                        "service_specific_exit_code", "check_point", "wait_hint", "process_id"},
                       error) ||
      !file.get_number("service_type", s.service_type, error) ||
      !file.get_number("state", s.current_state, error) ||
      !file.get_number("controls_accepted", s.controls_accepted, error) ||
      !file.get_number("win32_exit_code", s.win32_exit_code, error) ||
      !file.get_number("service_specific_exit_code", s.service_specific_exit_code, error) ||
      !file.get_number("check_point", s.check_point, error) ||
      !file.get_number("wait_hint", s.wait_hint, error) ||
      !file.get_number("process_id", s.process_id, error))
    return fail_corrupt(path, error);
  if (s.current_state < SERVICE_STOPPED || s.current_state > SERVICE_PAUSED)
    return fail_corrupt(path, "state " + std::to_string(s.current_state) + " is not 1 to 7");
  status = s;
  return true;
}

// Makes no folder itself, unlike write_entry, so the entry should be written before the first
// status.
bool Service_Registry::write_status(const std::string& name, const Service_Status& s) const {
  Key_Value_File file;
  file.set_number("service_type", s.service_type);
  file.set_number("state", s.current_state);
  file.set_number("controls_accepted", s.controls_accepted);
  file.set_number("win32_exit_code", s.win32_exit_code);
  file.set_number("service_specific_exit_code", s.service_specific_exit_code);
  file.set_number("check_point", s.check_point);
  file.set_number("wait_hint", s.wait_hint);
  file.set_number("process_id", s.process_id);
  if (write_file_atomically(status_path(name), file.format("service status; written by the service")) !=
      Atomic_Write_Result::ok) {
    const int err = errno;
    return fail_errno(err, "cannot write " + status_path(name));
  }
  return true;
}

// Tries the lock without waiting. Getting it proves that no process holds it, and as the lock
// stays in the caller's object, no service process can take it between this answer and the
// caller's next step.
Service_Registry::Probe Service_Registry::probe(const std::string& name, File_Lock& lock) const {
  switch (lock.lock(lock_path(name), false, !read_only_)) {
    case File_Lock::Result::locked: return Probe::not_running;
    case File_Lock::Result::busy: return Probe::running;
    case File_Lock::Result::failed: break;
  }
  // A service process holds its lock file from its start: without one, none runs.
  if (read_only_ && lock.error() == ENOENT) return Probe::not_running;
  fail_errno(lock.error(), "cannot open " + lock_path(name));
  return Probe::failed;
}

// The lock file goes with the folder, so a process still holding it would no longer be seen by
// probe; the service must have stopped. The name must have passed valid_name, as an empty one
// would make the path the root itself. A folder that is already gone counts as removed.
bool Service_Registry::remove_entry(const std::string& name) const {
  std::error_code ec;
  std::filesystem::remove_all(service_dir(name), ec);
  if (ec) return fail_errno(ec.value(), "cannot remove " + service_dir(name));
  return true;
}

std::vector<std::string> Service_Registry::list_names() const {
  std::vector<std::string> names;
  std::error_code ec;
  // An error ends the loop without being reported: an unreadable root gives an empty list, and a
  // failure midway gives the names found so far.
  for (std::filesystem::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::string reason;
    std::error_code ec2;
    // Only the presence of the config file is checked, so a service with a malformed entry is
    // still listed and fails with 1009 when read.
    if (valid_name(name, reason) && it->is_directory(ec2) &&
        std::filesystem::exists(config_path(name), ec2))
      names.push_back(name);
  }
  // Folder order is unspecified. The sort is by bytes, so "B" comes before "a".
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace svc
