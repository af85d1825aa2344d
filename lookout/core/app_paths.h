// AppPaths: the console's process-wide paths. Every file the core reads or writes is named
// relative to the program folder ("../dat/monitor.dat" is binPath + that), so a test can point
// the whole core at a temporary tree with `init_app_paths`.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct AppPaths {
  std::string basePath;        // installation folder, with its trailing '/'
  std::string binPath;         // program folder, with its trailing '/'
  std::string exportFile;      // basePath + "url_list.txt"
  std::string statExportFile;  // basePath + "stat_refer.csv"
  // Media file extensions with their dots; filled by the publish-path manager from the
  // settings store at start, before any worker runs.
  std::vector<std::string> extensions;
};

// The one instance.
AppPaths& app_paths();

// Sets every path from the program folder (a trailing '/' is added when missing); basePath is
// its parent folder.
void init_app_paths(std::string_view bin_path);

// The folder of this program's file (readlink of /proc/self/exe); false, changing nothing, when
// it cannot be read.
bool init_app_paths_from_executable();

// binPath + `relative`, e.g. app_file("../dat/monitor.dat").
std::string app_file(std::string_view relative);
