// relocator "<snapshot database path>": run once by the installer to fill the all-files snapshot
// that the console reads. Always exits 0.
#include "tools/relocator/relocator.h"

#include <unistd.h>

#include <iostream>
#include <string>

namespace {

// The program's own folder: "../dat/monitor.dat" is read relative to it.
void enter_program_folder() {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return;
  std::string path(buffer, static_cast<std::size_t>(n));
  const std::string::size_type slash = path.rfind('/');
  if (slash != std::string::npos && ::chdir(path.substr(0, slash + 1).c_str()) != 0) return;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cout << "Usage: relocator \"[allfiles_snapshot full path]\"\r\n";
    return 0;
  }
  std::string db_path = argv[1];
  const std::string::size_type first = db_path.find_first_not_of('"');
  db_path = first == std::string::npos ? std::string() : db_path.substr(first, db_path.find_last_not_of('"') - first + 1);
  enter_program_folder();
  run_relocator(db_path, std::cout);
  return 0;
}
