// The program's version, given to the build (KX_PROGRAM_VERSION, "major.minor.build.revision"):
// Linux programs carry no version resource. The version text is also embedded in the program
// file behind a marker, so that other programs can read a program file's version without
// running it (the console's about dialog, the crash reporter).
#pragma once

#include <string_view>

namespace kxversion {

// The bytes that precede the version text in a program file.
inline constexpr std::string_view k_marker = "\x7fKXVERSION=";

// The version text this program was built with; linking this function embeds the marker.
std::string_view program_version();

}  // namespace kxversion
