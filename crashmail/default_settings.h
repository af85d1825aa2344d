// The settings file as the operator first finds it: the library writes it with the defaults
// and their explanations when it is missing, and never touches one that exists, so that what the
// operator set there outlives reinstalls and upgrades (no package ships the file).
#pragma once

namespace crashmail {

// The file's text: the "Setting" section with every key at its default.
extern const char default_settings_text[];

// Creates the file with the default text unless a file (or anything else) has that name; a file
// that another process creates at the same moment wins. A failure is logged and changes nothing.
void create_default_settings(const char* path);

}  // namespace crashmail
