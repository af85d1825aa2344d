#include "common/conveyor_settings/conveyor_settings_file.h"

#include "common/conveyor_settings/registry_names.h"
#include "common/conveyor_settings/registry_numbers.h"
#include "platform/logging/log.h"

#include <ace/Configuration_Import_Export.h>

#include <sys/stat.h>

#include <cerrno>
#include <optional>

namespace {

// The section count conveyor opens its heap with.
constexpr int heap_sections = 16;

}  // namespace

Conveyor_Settings_File::Conveyor_Settings_File(log4cplus::Logger logger) : logger_(std::move(logger)) {
  heap_.open(heap_sections);
}

int Conveyor_Settings_File::load(const std::string& file) {
  file_ = file;
  struct stat info {};
  const bool exists = ::stat(file.c_str(), &info) == 0 || errno != ENOENT;
  ACE_Registry_ImpExp importer(heap_);
  if (importer.import_config(file.c_str()) != 0) {
    import_ = exists ? Import::failed : Import::missing;
    KX_LOG_ERROR(logger_, "load failed. file=" << file);
    return -1;
  }
  import_ = Import::done;
  KX_LOG_DEBUG(logger_, "import config complete. file=" << file);

  ACE_Configuration_Section_Key section;
  if (open_section_any_case(heap_, "P2P_Server", false, section) != 0) {
    KX_LOG_ERROR(logger_, "Can't open P2P_Server section.");
    return -1;
  }
  // The importer reads "dword:1f91x" as 0x1f91; conveyor takes only a whole number of its form,
  // and so must every reader of its port, or they would name a port it does not listen on.
  u_int imported = 0;
  if (heap_.get_integer_value(section, value_name_any_case(heap_, section, "port").c_str(), imported) == 0) {
    Registry_Numbers numbers;
    numbers.read(file);
    const std::optional<std::uint32_t> value = numbers.value("P2P_Server", "port");
    if (value && *value <= 65535) {
      port_ = static_cast<std::uint16_t>(*value);
    } else {
      KX_LOG_WARN(logger_, "invalid port setting.");
    }
  }
  return 0;
}
