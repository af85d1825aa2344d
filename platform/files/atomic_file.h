// Writes to files: whole-file writes that readers in other threads and processes never see half
// done (the bytes go to a temporary file in the same folder, which is then renamed over the
// target), and writing all of a run of bytes to an open descriptor. The temporary file is
// flushed to the disk before the rename and the folder after it, so that after a power loss the
// name holds the old bytes or the new ones, never an empty file.
//
// Writers of many small files (one record per media file) defer that flush: the write is only
// put into place, and one sync_deferred_writes() later makes every such write durable at once
// (one sync of each file system that took one), before anything that names those files is
// written durably itself. Such a write makes its file unnamed in the folder (where the file
// system can) and names it once it is whole: a new file then costs the folder one entry instead
// of a temporary one and a rename, and an old file is still replaced by a rename.
#pragma once

#include <functional>
#include <string>
#include <string_view>

enum class Atomic_Write_Result {
  ok,
  cannot_create,  // the temporary file could not be made, or the rename failed (errno set)
  write_failed,   // the bytes could not all be written (errno set)
};

// The temporary files are named ".kxtmp.<writer's process id>.<random>", so that whoever cleans
// a folder (a start after a kill, the package's purge) tells them from files of other owners.
constexpr const char* temporary_prefix = ".kxtmp.";

// The mkstemp() template of a temporary file beside path, for writers that make their own.
std::string temporary_template(const std::string& path);

enum class Durability {
  synced,    // on the disk when the call returns
  deferred,  // on the disk after the next sync_deferred_writes()
};

Atomic_Write_Result write_file_atomically(const std::string& path, std::string_view bytes,
                                          Durability durability = Durability::synced);

// The same for bytes made piece by piece, so that a large file never stands whole in memory:
// `next` appends the next piece to its (emptied) argument and returns false with the last one.
Atomic_Write_Result write_file_atomically(const std::string& path, const std::function<bool(std::string& piece)>& next,
                                          Durability durability = Durability::synced);

// Makes every deferred write made so far durable; false when a file system could not be synced
// (its writes then count as deferred still).
bool sync_deferred_writes();

// Removes the temporary files that interrupted writes left in the folder: those whose writer
// no longer runs (or is this process, at a start before it writes), and those of an older form
// without a process id. The count removed.
int remove_stale_temporaries(const std::string& folder);

// Writes every byte, going on after interruptions by signals; false (errno set) on an error.
bool write_all(int fd, std::string_view bytes);
