// The running processes of an install tree, as a package's scripts wait for the system's
// programs of that tree to end.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace rigger {

struct Running_Program {
  pid_t pid = 0;
  // The program file (/proc/PID/exe, with " (deleted)" dropped for a replaced program); empty
  // when it cannot be read (a process of another user, seen without root).
  std::string path;
  // Its file name, else the command name (/proc/PID/comm) when the program cannot be read.
  std::string name;
};

// Every running process (zombies left out). False (errno noted) when /proc cannot be listed.
bool list_running_programs(std::vector<Running_Program>& programs);

// A program of the system: "conveyor", "tessera" or "sentinel" in any letter case, or an
// updater (a name ending in "u_").
bool is_system_program(const std::string& name);

// Whether the path names a file below the folder (both absolute, the folder without a final '/').
bool is_inside(const std::string& path, const std::string& folder);

// The install tree of the file that holds the code at the address (this library or the program
// it is linked into): the parent of that file's folder, with links resolved; empty when it
// cannot be found.
std::string install_tree_of(const void* address);

}  // namespace rigger
