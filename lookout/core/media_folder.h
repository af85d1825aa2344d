// The one rule for what a folder holds of interest to the console, shared by the folder counts
// and the movie explorer's listing so that a count and a listing never disagree: an entry is a
// subfolder (a real one: a symbolic link to a folder is never entered, so a link loop cannot
// trap a walk) or a media file (a regular file, or a link to one, whose extension is a media
// one); anything else is passed over.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

enum class Media_Entry { folder, media_file };

// The lower-cased extension from the last '.', the dot included; empty for a name without one.
std::string media_extension(std::string_view name);
// Whether the name's extension is one of `extensions` (lower case, with their dots).
bool is_media_name(std::string_view name, const std::vector<std::string>& extensions);

// Calls `visit(kind, name)` for each subfolder and media file directly in `dir` (ending in '/'),
// in directory order, until it returns false. False when `visit` ended the listing; a folder
// that cannot be read lists nothing.
bool list_media_folder(const std::string& dir, const std::vector<std::string>& extensions,
                       const std::function<bool(Media_Entry kind, const std::string& name)>& visit);
