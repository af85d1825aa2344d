/*
 * Finds the running program through the /proc/self/exe link and makes its folder the working
 * directory, with an empty string carrying failure from one function to the next.
 */
#include "common/service_frame/program_folder.h"

#include <limits.h>
#include <unistd.h>

namespace service_frame {

std::string program_path() {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink cuts a long path silently and adds no terminator, so a completely filled buffer
  // counts as failure.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return {};
  return std::string(buffer, static_cast<size_t>(n));
}

std::string program_folder() {
  std::string path = program_path();
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool enter_program_folder() {
  std::string folder = program_folder();
  return !folder.empty() && ::chdir(folder.c_str()) == 0;
}

}  // namespace service_frame
