#include "lookout/upload_port/upload_port_settings.h"

#include "common/conveyor_settings/registry_names.h"
#include "lookout/upload_port/same_configuration.h"
#include "platform/logging/log.h"

#include <ace/Configuration_Import_Export.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

log4cplus::Logger& upload_port_settings_logger() {
  static log4cplus::Logger instance = kxlog::get("Settings");
  return instance;
}

}  // namespace

Settings::Settings() : file_(upload_port_settings_logger()) {}

int Settings::load() {
  const int result = file_.load(file_name_);
  port_ = file_.port();
  return result;
}

bool Settings::import_failed() const {
  if (file_.import_state() != Conveyor_Settings_File::Import::failed) return false;
  // Writing back the sections read before the fault would drop every setting after it.
  KX_LOG_ERROR(upload_port_settings_logger(), "settings file did not import, left as it is. file=" << file_name_);
  return true;
}

int Settings::set_port(std::uint16_t port) {
  if (port == port_) return 0;
  if (import_failed()) return -1;
  port_ = port;
  ACE_Configuration_Heap& heap = file_.heap();
  // The entry conveyor reads, however the file spells it: a second one in another case would
  // leave conveyor on the old port (or, as a second section, keep the file from importing).
  ACE_Configuration_Section_Key section;
  if (open_section_any_case(heap, "P2P_Server", true, section) != 0) {
    KX_LOG_ERROR(upload_port_settings_logger(), "Can't open P2P_Server section.");
    return -1;
  }
  return heap.set_integer_value(section, value_name_any_case(heap, section, "port").c_str(), port) == 0 ? 0 : -1;
}

int Settings::save() {
  if (import_failed()) return -1;
  if (!export_checked()) {
    KX_LOG_ERROR(upload_port_settings_logger(), "save failed. file=" << file_name_);
    return -1;
  }
  return 0;
}

// conveyor may start and read the file at any moment, and a full disk must not leave it half
// written: the heap goes to a temporary file beside it, which replaces the file only after it
// has been read back equal to the heap.
bool Settings::export_checked() {
  const std::string::size_type slash = file_name_.rfind('/');
  std::string temp = (slash == std::string::npos ? std::string() : file_name_.substr(0, slash + 1)) + ".kxtmp.XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  struct stat old {};
  ::fchmod(fd, ::stat(file_name_.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);
  ::close(fd);

  ACE_Configuration_Heap& heap = file_.heap();
  ACE_Registry_ImpExp exporter(heap);
  bool ok = exporter.export_config(temp.c_str()) == 0;
  if (ok) {
    ACE_Configuration_Heap written;
    written.open();
    ACE_Registry_ImpExp reader(written);
    ok = reader.import_config(temp.c_str()) == 0 && same_configuration(heap, written);
  }
  if (ok) {
    const int sync_fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    ok = sync_fd >= 0 && ::fsync(sync_fd) == 0;
    if (sync_fd >= 0) ::close(sync_fd);
  }
  ok = ok && ::rename(temp.c_str(), file_name_.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}
