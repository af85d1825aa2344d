/*
 * Loads a registry-format text into an ACE configuration heap through one helper that both other
 * functions share. One of them then looks up a section's conf text and reports on the ACE log; the
 * other only reports, through a log4cplus logger, whether the import worked. Their heaps are
 * local, so nothing but the string written to conf outlives a call.
 */
#include "common/service_frame/service_list.h"

#include "platform/logging/log.h"

#include <ace/Configuration_Import_Export.h>
#include <ace/Log_Msg.h>

#include <cerrno>

namespace service_frame {

namespace {

constexpr int heap_sections = 16;

}  // namespace

int import_registry_file(ACE_Configuration_Heap& heap, const std::string& file) {
  if (heap.open(heap_sections) != 0) return -1;
  // The importer answers a missing file with -1 but leaves errno as fopen set it.
  errno = 0;
  ACE_Registry_ImpExp importer(heap);
  if (importer.import_config(file.c_str()) == 0) return 0;
  // A failure that set no errno becomes EINVAL, because callers print errno and 0 would read as
  // success.
  if (errno == 0) errno = EINVAL;
  return -1;
}

void read_conf_name(const std::string& service_list, const std::string& section, std::string& conf) {
  ACE_Configuration_Heap heap;
  if (import_registry_file(heap, service_list) != 0) {
    // %p appends the text for errno, so nothing may disturb errno between the import and this
    // line.
    ACE_ERROR((LM_ERROR, ACE_TEXT("load failed. file=%p\n"), service_list.c_str()));
  } else {
    ACE_DEBUG((LM_DEBUG, ACE_TEXT("import config complete. file=%s\n"), service_list.c_str()));
    ACE_Configuration_Section_Key key;
    ACE_TString value;
    // The 0 asks for no creation: a missing section is an error, not a new empty one.
    if (heap.open_section(heap.root_section(), section.c_str(), 0, key) != 0) {
      std::string what = "Can't open " + section + " section.";
      ACE_ERROR((LM_ERROR, ACE_TEXT("%p\n"), what.c_str()));
    } else if (heap.get_string_value(key, ACE_TEXT("conf"), value) != 0) {
      ACE_ERROR((LM_ERROR, ACE_TEXT("%s conf does not exist\n"), section.c_str()));
    } else {
      conf = value.c_str();
      return;
    }
  }
  ACE_DEBUG((LM_WARNING, ACE_TEXT("load config failed.\n")));
}

void import_service_list_logged(const std::string& service_list, log4cplus::Logger& logger) {
  ACE_Configuration_Heap heap;
  if (import_registry_file(heap, service_list) == 0) {
    KX_LOG_INFO(logger, "import config complete. file=" << service_list);
    return;
  }
  KX_LOG_ERROR(logger, "import_config failed. file=" << service_list << " err=" << errno);
  KX_LOG_WARN(logger, "load config failed.");
}

}  // namespace service_frame
