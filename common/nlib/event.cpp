/*
 * Fixes the event's id at construction; INVALID_GID is refused while diagnostics are on.
 */
#include "common/nlib/event.h"

#include "platform/logging/log.h"
#include "common/nlib/diagnostics.h"

namespace NLib {

Event::Event(GID id) : id_(id) { NLIB_ASSERT(id != INVALID_GID); }

}  // namespace NLib
