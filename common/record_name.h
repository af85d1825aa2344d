// Names of the per-file records (".idx", ".qcid") in the record folder. The publish service
// and the console both name records through these functions, so they always meet on the same
// file.
//
// The plain name of a record folds '/', '\' and ':' into '_', so two media paths can map to one
// name ("/m/x_y.wmv" and "/m/x/y.wmv"). A seed index record therefore names its owner (the
// "owner" line: the SHA-1 of the media path), and a path whose plain name holds another path's
// seed index record takes its other name instead. Records written before owners were named
// carry no owner line and still belong to the path that finds them first.
#pragma once

#include <string>
#include <string_view>

// The key of the seed index record's owner line.
inline constexpr std::string_view k_record_owner_key = "owner";

// The file name of a record. `name` is the media path with the record's extension appended.
// Every '\', '/' and ':' becomes '_', so no name reaches outside the record folder (a name that
// would be "." or ".." has its dots made '_' as well). A name longer than a file name may be
// (255 bytes) keeps its first 200 bytes, then '~' and the first 16 upper-case hexadecimal
// digits of the SHA-1 of the whole mangled name.
std::string record_file_name(std::string_view name);

// The other name of a record, for a path whose plain name belongs to another path: the first
// (at most 200) bytes of the plain name, '~' and 32 upper-case hexadecimal digits of the SHA-1
// of `name` as given (unmangled). It can equal no plain name: those end in the extension, or in
// '~' and 16 digits.
std::string record_file_other_name(std::string_view name);

// The record's path: `folder`, a '/' unless the folder ends with one, then record_file_name.
// An empty name gives an empty path.
std::string record_file_path(std::string_view folder, std::string_view name);

// The value of the owner line for a media path: 40 upper-case hexadecimal digits.
std::string record_owner_id(std::string_view media_path);

// The path of the record with extension `ext` (".idx", ".qcid") of `media_path` in `folder`:
// the plain name, unless the seed index record under the plain name names another owner, or
// the path's records live under the other name already (its seed index record there names this
// path while the plain one is unowned or missing). Reads at most two small files. An empty
// media path gives an empty path.
std::string media_record_path(std::string_view folder, std::string_view media_path, std::string_view ext);

// Both records of `media_path`, named as media_record_path names them, from one look at the
// owners. Empty paths for an empty media path.
struct Media_Record_Paths {
  std::string index;  // ".idx"
  std::string qcid;   // ".qcid"
};
Media_Record_Paths media_record_paths(std::string_view folder, std::string_view media_path);
