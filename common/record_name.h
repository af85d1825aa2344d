// Names of the per-file records (".idx", ".qcid") in the record folder. The publish service
// and the console both name records through these two functions, so they always meet on the
// same file.
#pragma once

#include <string>
#include <string_view>

// The file name of a record. `name` is the media path with the record's extension appended.
// Every '\', '/' and ':' becomes '_', so no name reaches outside the record folder (a name that
// would be "." or ".." has its dots made '_' as well). A name longer than a file name may be
// (255 bytes) keeps its first 200 bytes, then '~' and the first 16 upper-case hexadecimal
// digits of the SHA-1 of the whole mangled name.
std::string record_file_name(std::string_view name);

// The record's path: `folder`, a '/' unless the folder ends with one, then record_file_name.
// An empty name gives an empty path.
std::string record_file_path(std::string_view folder, std::string_view name);
