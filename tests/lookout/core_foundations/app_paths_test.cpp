/*
 * Checks the paths derived from a given program folder and from the running executable.
 */
#include "lookout/core/app_paths.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// The base is the parent of bin, and app_file appends to binPath without resolving "..".
TEST(AppPaths, FromTheProgramFolder) {
  init_app_paths("/opt/vod/bin");
  const AppPaths& p = app_paths();
  EXPECT_EQ(p.binPath, "/opt/vod/bin/");
  EXPECT_EQ(p.basePath, "/opt/vod/");
  EXPECT_EQ(p.exportFile, "/opt/vod/url_list.txt");
  EXPECT_EQ(p.statExportFile, "/opt/vod/stat_refer.csv");
  EXPECT_EQ(app_file("../dat/monitor.dat"), "/opt/vod/bin/../dat/monitor.dat");
}

// readlink adds no terminator, so the string is built from the returned length.
TEST(AppPaths, FromThisExecutable) {
  ASSERT_TRUE(init_app_paths_from_executable());
  char exe[4096];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  std::string path(exe, static_cast<std::size_t>(n));
  EXPECT_EQ(app_paths().binPath, path.substr(0, path.rfind('/') + 1));
  EXPECT_EQ(app_paths().binPath.rfind(app_paths().basePath, 0), 0u);
}

}  // namespace
