// Pieces that the identifier functions and the record functions of FileUtil share.
#pragma once

#include "platform/logging/log.h"
#include "tessera/catalogue/file_util.h"
#include "tessera/catalogue/posix_file.h"

#include <cstdint>
#include <functional>
#include <string>

namespace FileUtil {

log4cplus::Logger& logger();

// The calling thread's read buffer: page-aligned (the kernel then copies from the page cache at
// full speed), 2 MiB, the largest block; kept for the thread's life. What one call reads into
// it is gone at the next call on the same thread.
std::uint8_t* block_buffer();

// Opens the file for reading; a failure logs "failed to open file" with errno.
bool open_logged(Posix_File& file, const std::string& path);

// Hashes every block of the open file, several blocks at once on the hash pool for a file of
// several blocks: each BCID goes to `on_block` in block order, the GCID of them all into `gcid`.
// kDone, kReadFailed or kStopped (the stop request is asked on the calling thread between its
// blocks; the BCIDs of the blocks done in order before it still reach `on_block`).
// `prefix` (calc_cid of the same open file), when given, stands for the first bytes of block 0.
int hash_file_blocks(const Posix_File& file, const std::string& path, std::uint8_t* gcid,
                     const std::function<void(const std::uint8_t*)>& on_block,
                     const Stop_Check& stop, const Sha1_Prefix* prefix = nullptr);

}  // namespace FileUtil
