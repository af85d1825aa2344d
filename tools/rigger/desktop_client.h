// The maker's desktop client as a package sees it: a key=value file ("Version", text
// "a.b.c.d", and "Path", the client program's file path) that the client's own installer
// writes. RIGGER_CLIENT_FILE names the file; without it, default_client_file.
#pragma once

#include <cstddef>
#include <string>

namespace rigger {

inline constexpr const char* client_file_variable = "RIGGER_CLIENT_FILE";
inline constexpr const char* default_client_file = "/etc/opt/korvane/KorvaneOem/korvane_backwnd";

std::string client_file();

// One value of the client file; false (errno noted for the message) when the file, or the
// key in it, cannot be read.
bool read_client_value(const std::string& key, std::string& value);

// How a client version meets the package's need of 5.6.2.300 or newer: 0 no version (missing,
// or fewer than four numbers), 1 older, 2 new enough.
int rate_client_version(const std::string& version);

// The setup folder: the folder of the client's "Path" followed by "/Program", else the
// program folder of the system ("/opt") followed by "/Program".
std::string setup_path();

// Copies text into a buffer of `size` bytes, cut to size - 1 bytes and ended by a NUL.
void copy_bounded(const std::string& text, char* buffer, std::size_t size);

}  // namespace rigger
