/*
 * Drives the process-wide ForbidFilelist with files written to a temporary folder: a test names
 * the file, loads it, then asks which paths are listed. The instance is shared, so each test sets
 * its own file name and loads before it asks anything.
 */
#include "tessera/catalogue/forbid_filelist.h"
#include "tests/tessera/catalogue_support/test_files.h"

#include <gtest/gtest.h>

using namespace catalogue_test;

TEST(ForbidFilelist, EveryLineIsOneExactPath) {
  Temp_Dir dir;
  // 2056 characters, ten over the piece length: the line is stored as 2046 and 10 characters, and
  // the whole is no entry.
  const std::string long_line(2046 + 10, 'L');
  write_file(dir.file("forbid.conf"),
             "/movies/a.rm\n/movies/blank.rm  \r\n/movies/crlf.wmv\r\n" + long_line + "\n/movies/last.rm");
  ForbidFilelist& list = ForbidFilelist::instance();
  list.set_file_name(dir.file("forbid.conf"));
  ASSERT_TRUE(list.load());
  const std::pair<std::string, bool> cases[] = {
      {"/movies/a.rm", true},
      {"/Movies/a.rm", false},
      {"/movies/a.rmvb", false},
      {"/movies/blank.rm  ", true},
      {"/movies/blank.rm", false},
      {"/movies/crlf.wmv", true},
      {"/movies/last.rm", true},
      {long_line.substr(0, 2046), true},  // a longer line counts as pieces of 2046
      {long_line.substr(2046), true},
      {long_line, false},
  };
  for (const auto& [path, forbidden] : cases) EXPECT_EQ(list.contains(path), forbidden) << path;
}

TEST(ForbidFilelist, AddedPathsLastUntilTheNextLoad) {
  Temp_Dir dir;
  write_file(dir.file("forbid.conf"), "/movies/a.rm\n");
  ForbidFilelist& list = ForbidFilelist::instance();
  list.set_file_name(dir.file("forbid.conf"));
  ASSERT_TRUE(list.load());
  list.add("/movies/cancelled.rm");
  EXPECT_TRUE(list.contains("/movies/cancelled.rm"));
  ASSERT_TRUE(list.load());
  EXPECT_FALSE(list.contains("/movies/cancelled.rm"));

  // The list still holds a.rm at this point, so the failed load has to empty it.
  list.set_file_name(dir.file("missing.conf"));
  EXPECT_FALSE(list.load());
  EXPECT_FALSE(list.contains("/movies/a.rm")) << "a missing file leaves every path allowed";
}
