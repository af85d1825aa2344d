/*
 * Both lookups walk the heap's own enumeration and compare names without regard to case, so that
 * the heap is then asked with a spelling it holds. The first match ends the walk.
 */
#include "common/conveyor_settings/registry_names.h"

#include "common/text_helpers.h"

#include <cerrno>

int open_section_any_case(ACE_Configuration& heap, std::string_view name, bool create,
                          ACE_Configuration_Section_Key& section) {
  ACE_TString held;
  for (int i = 0; heap.enumerate_sections(heap.root_section(), i, held) == 0; ++i) {
    if (compare_nocase(held.c_str(), name) == 0) return heap.open_section(heap.root_section(), held.c_str(), false, section);
  }
  if (!create) {
    errno = ENOENT;  // what the callers' "%p" lines print, as the heap's own open says it
    return -1;
  }
  // The view need not end in a NUL, so it is copied into a string for the c_str() the heap takes.
  return heap.open_section(heap.root_section(), std::string(name).c_str(), true, section);
}

std::string value_name_any_case(ACE_Configuration& heap, const ACE_Configuration_Section_Key& section,
                                std::string_view name) {
  ACE_TString held;
  ACE_Configuration::VALUETYPE type;
  for (int i = 0; heap.enumerate_values(section, i, held, type) == 0; ++i) {
    if (compare_nocase(held.c_str(), name) == 0) return held.c_str();
  }
  return std::string(name);
}
