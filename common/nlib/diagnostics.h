// Whether the event layer checks its invariants and writes its debug lines. The publish service
// keeps both (the default); the data transmission service turns them off at start and then
// gets the same behaviour without them.
#pragma once

#include "platform/logging/log.h"

namespace NLib {

void set_diagnostics(bool on);
bool diagnostics();

}  // namespace NLib

// An invariant of the event layer, checked while diagnostics are on.
#define NLIB_ASSERT(cond)                                \
  do {                                                   \
    if (::NLib::diagnostics()) KX_ASSERT(cond);          \
  } while (0)
