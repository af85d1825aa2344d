/*
 * Derives all file locations from the program folder and keeps them in one function-local static
 * that app_file reads on each call. One of the init functions has to run first, since until then
 * binPath is empty and names would be relative to the working directory.
 */
#include "lookout/core/app_paths.h"

#include <unistd.h>

#include <climits>

AppPaths& app_paths() {
  static AppPaths paths;
  return paths;
}

// Leaves extensions as it is. An empty bin_path becomes "/".
void init_app_paths(std::string_view bin_path) {
  AppPaths& paths = app_paths();
  paths.binPath.assign(bin_path);
  if (paths.binPath.empty() || paths.binPath.back() != '/') paths.binPath.push_back('/');
  // The parent of "/x/bin/" is "/x/"; the root folder is its own parent.
  std::string::size_type cut = paths.binPath.size() > 1 ? paths.binPath.rfind('/', paths.binPath.size() - 2)
                                                         : std::string::npos;
  paths.basePath = cut == std::string::npos ? paths.binPath : paths.binPath.substr(0, cut + 1);
  paths.exportFile = paths.basePath + "url_list.txt";
  paths.statExportFile = paths.basePath + "stat_refer.csv";
}

bool init_app_paths_from_executable() {
  char path[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
  // readlink cuts a long path silently and adds no terminating zero, so a completely filled buffer
  // may hold a cut path and is refused.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path) return false;
  std::string_view exe(path, static_cast<std::size_t>(n));
  std::string_view::size_type slash = exe.rfind('/');
  if (slash == std::string_view::npos) return false;
  init_app_paths(exe.substr(0, slash + 1));
  return true;
}

std::string app_file(std::string_view relative) {
  std::string file = app_paths().binPath;
  file.append(relative);
  return file;
}
