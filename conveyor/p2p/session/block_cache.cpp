/*
 * Forwards each call unchanged to the process's file system object, held by reference, which must
 * therefore outlive this adapter.
 */
#include "conveyor/p2p/session/block_cache.h"

#include "conveyor/file_system/file_system.h"

int File_System_Block_Cache::find_file(const std::string& gcid, std::uint64_t file_size) {
  return cache_.find_file(gcid, file_size);
}

int File_System_Block_Cache::request_data(File_Data_Request& request) { return cache_.request_data(request); }

void File_System_Block_Cache::cancel_request(File_Data_Request& request) { cache_.cancel_request(request); }
