// Paths and files. Paths are UTF-8 byte strings with '/' as the only separator and compare
// case-sensitively.
#pragma once

#include <cstdint>
#include <string>

// The running program's folder, ending in '/'. False when it cannot be read.
bool get_module_dir(std::string& dir);

// The folder that holds `path`, ending in '/': trailing '/' are dropped, then the text is cut
// just after its last '/'. A path without a separator, and "/" itself, give "/". Every result
// is shorter than the path it came from, so walking up always ends at "/".
std::string get_parent_dir(const std::string& path);
// The path with "." and ".." resolved and repeated '/' dropped, as text only (nothing on the disk
// is looked at): "/pub/../etc/x" is "/etc/x". A trailing '/' stays.
std::string normal_path(const std::string& path);
// The part after the last '/'; the whole path when it has none.
std::string get_file_name(const std::string& path);

// Creates every missing folder that `path` names before its last '/'; the part after the last
// '/' is a file name and is not created. True at once when `path` is already a folder; false
// when it holds no '/' or a creation fails.
bool make_dirs(const std::string& path);
bool create_directory(const std::string& path);
// True when a file or folder matches the path, which may hold '*' and '?' wildcards.
bool find_file_exists(const std::string& pattern);

// Size of a regular file; 0 for a missing path and for a folder.
std::uint64_t get_file_size(const std::string& path);
bool file_size_at_least(const std::string& path, std::uint64_t minimum);
// An existing file (not a folder) of size 0.
bool is_empty_file(const std::string& path);
// An existing file (not a folder) of size above 0.
bool file_exists(const std::string& path);
bool is_directory(const std::string& path);
bool path_exists(const std::string& path, bool require_file);

// Ends, in any letter case, in .rmvb, .wmv, .mp4, .mkv, .flv, .avi or .rm.
bool is_media_file(const std::string& name);
