/*
 * Reads the process list from /proc and answers questions about names and paths, so that callers
 * can pick out the programs of one install tree. list_running_programs takes a snapshot, which
 * is_system_program and is_inside can then filter, with install_tree_of supplying the folder.
 * Paths are compared as plain text, so both sides must have their links resolved.
 */
#include "tools/rigger/system_processes.h"

#include "platform/service/key_value_file.h"
#include "tools/rigger/message_box.h"

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

namespace rigger {

namespace {

constexpr std::string_view deleted_suffix = " (deleted)";

// An empty name is refused, and the cast is needed because isdigit is undefined for negative char
// values.
bool all_digits(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
  }
  return true;
}

// The state letter of /proc/PID/stat: the first field after the command name's ')'.
char process_state(const std::string& dir) {
  std::string stat;
  int err = 0;
  if (!svc::read_small_file(dir + "/stat", 4096, stat, err)) return '?';
  // The last ')' is sought because a command name may hold one itself: in "42 (a) b) S 1" it is at
  // index 8, and index 10, past the blank, gives 'S'.
  std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

std::string program_path(const std::string& dir) {
  char target[PATH_MAX];
  // readlink writes no final zero, so the length comes from n. A failed read, such as one refused
  // for lack of rights, gives an empty path.
  ssize_t n = ::readlink((dir + "/exe").c_str(), target, sizeof target - 1);
  if (n <= 0) return {};
  std::string path(target, static_cast<std::size_t>(n));
  if (path.size() > deleted_suffix.size() && path.ends_with(deleted_suffix)) path.resize(path.size() - deleted_suffix.size());
  return path;
}

std::string command_name(const std::string& dir) {
  std::string comm;
  int err = 0;
  if (!svc::read_small_file(dir + "/comm", 4096, comm, err)) return {};
  while (!comm.empty() && comm.back() == '\n') comm.pop_back();
  return comm;
}

// Only a is lowered, so b must be given in lower case.
bool equals_nocase(const std::string& a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

}  // namespace

bool list_running_programs(std::vector<Running_Program>& programs) {
  programs.clear();
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) {
    note_system_error(errno);
    return false;
  }
  while (dirent* entry = ::readdir(proc)) {
    if (!all_digits(entry->d_name)) continue;
    const std::string dir = std::string("/proc/") + entry->d_name;
    // A process that ended between the listing and these reads is simply not there.
    char state = process_state(dir);
    // '?' stands for a stat that could not be read or parsed; such an entry is skipped like a dead
    // one.
    if (state == '?' || state == 'Z' || state == 'X') continue;
    Running_Program program;
    program.pid = static_cast<pid_t>(std::atol(entry->d_name));
    program.path = program_path(dir);
    // In a path without '/', rfind gives npos, and npos + 1 wraps to 0, so the whole text is the
    // name.
    program.name = program.path.empty() ? command_name(dir) : program.path.substr(program.path.rfind('/') + 1);
    if (!program.name.empty()) programs.push_back(std::move(program));
  }
  ::closedir(proc);
  return true;
}

// The updater ending is matched exactly, unlike the three names: "xU_" does not count.
bool is_system_program(const std::string& name) {
  return equals_nocase(name, "conveyor") || equals_nocase(name, "tessera") || equals_nocase(name, "sentinel") ||
         name.ends_with("u_");
}

// The '/' after the prefix keeps sibling folders apart: "/opt/kx/bin/a" is inside "/opt/kx", but
// "/opt/kx2/a" is not, nor is "/opt/kx/" itself.
bool is_inside(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

std::string install_tree_of(const void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  // Links resolved, as /proc/PID/exe shows the programs of the tree.
  char* resolved = ::realpath(info.dli_fname, nullptr);
  if (resolved == nullptr) return {};
  std::string tree(resolved);
  std::free(resolved);
  // Two cuts turn "/opt/kx/bin/lib.so" into "/opt/kx/bin" and then "/opt/kx".
  for (int up = 0; up < 2; ++up) {
    const std::string::size_type slash = tree.rfind('/');
    if (slash == std::string::npos) return {};
    tree.resize(slash);
  }
  return tree;
}

}  // namespace rigger
