// Reads the version text that the build embeds in its program files behind a marker (Linux
// program files carry no version resource). Safe inside a signal handler: open, read, close.
#pragma once

#include <cstddef>

namespace crashmail {

inline constexpr std::size_t k_version_text_max = 23;  // "65535.65535.65535.65535"

// Scans the file with the caller's buffer (at least 4 KiB); false when no marker is found.
bool read_version_marker(const char* path, char* scan, std::size_t scan_size, char (&version)[k_version_text_max + 1]);

bool text_starts_with(const char* text, const char* prefix);

}  // namespace crashmail
