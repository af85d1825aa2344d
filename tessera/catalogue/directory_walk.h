// The directory walk that every publishing pass shares: the regular files of a directory in the
// order the file system lists them, then, when recursive, each subdirectory walked the same
// way (depth first, in listing order). Symbolic links are followed, but a directory already
// walked (by device and inode) is not walked again, so a link back up the tree ends the branch
// instead of looping.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Called for each regular file with its path (the directory, a '/' unless it ends with one,
// and the name) and its size in bytes.
using Walked_File_Visitor = std::function<void(const std::string& path, std::uint64_t size)>;
// Asked before each entry; true ends the whole walk.
using Walk_Stop_Check = std::function<bool()>;

// A directory that cannot be listed contributes nothing and is not reported. Returns false when
// the walk was stopped.
bool walk_directory(const std::string& dir, bool recursive, const Walked_File_Visitor& on_file,
                    const Walk_Stop_Check& stop = {});
