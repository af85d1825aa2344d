// The hand-off queue: transfer orders go from the transfer listener (service thread) to the
// hand-off thread, one CFileInfo per file, copied by value.
#pragma once

#include "tessera/core/kx_queue.h"
#include "tessera/hub/cfile_info.h"

#include <cstdint>

using Transfer_Queue = KXQueue<CFileInfo>;

// Orders beyond this many waiting ones are dropped by the listener.
constexpr std::int32_t transfer_queue_capacity = 100;

// The process-wide queue, built on first use by either side.
Transfer_Queue& transfer_queue();
