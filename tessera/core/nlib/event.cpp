/*
 * Builds an event around its id, which must not be INVALID_GID.
 */
#include "tessera/core/nlib/event.h"

#include "platform/logging/log.h"
#include "tessera/core/nlib/diagnostics.h"

namespace NLib {

Event::Event(GID id) : id_(id) { NLIB_ASSERT(id != INVALID_GID); }

}  // namespace NLib
