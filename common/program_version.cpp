#include "common/program_version.h"

#ifndef KX_PROGRAM_VERSION
#define KX_PROGRAM_VERSION "0.0.0.0"
#endif

namespace {
// Kept whole (marker, text, NUL) in the program file; readers look for the marker.
[[gnu::used]] const char embedded_version[] = "\x7fKXVERSION=" KX_PROGRAM_VERSION;
}  // namespace

std::string_view kxversion::program_version() {
  return std::string_view(embedded_version).substr(kxversion::k_marker.size());
}
