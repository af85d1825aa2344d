/*
 * Holds one process-wide atomic flag, readable and switchable from different threads without a
 * lock.
 */
#include "common/nlib/diagnostics.h"

#include <atomic>

namespace NLib {

namespace {
std::atomic<bool> diagnostics_on{true};
}

void set_diagnostics(bool on) { diagnostics_on.store(on); }

bool diagnostics() { return diagnostics_on.load(); }

}  // namespace NLib
