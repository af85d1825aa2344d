// The walk of one publish folder: every file below it whose extension is configured.
#pragma once

#include <string>
#include <vector>

// Appends to `out`, in the order the file system lists them (a subfolder is walked where it is
// met), the folder text, a '/' unless it ends with one, and the relative path of each file whose
// extension (its name from the last '.', or the whole name without one), lower-cased, equals one
// of `extensions` exactly. Symbolic links to folders are neither walked nor listed, so a link to
// an ancestor cannot make the walk endless. A folder that cannot be opened adds nothing.
void enumerate_files(const std::string& dir, const std::vector<std::string>& extensions, std::vector<std::string>& out);
