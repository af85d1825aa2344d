// Global identifiers: the small integers that name events, notifications, facades, proxies and
// mediators.
#pragma once

#include <cstdint>

namespace NLib {

using GID = int32_t;

// Never names anything.
inline constexpr GID INVALID_GID = -1;

}  // namespace NLib
