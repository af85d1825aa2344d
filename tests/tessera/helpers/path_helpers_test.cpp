/*
 * Tests the path functions, first those that work on the text alone, then those that ask the file
 * system. The second group runs on the TempDir fixture, which gives each test a folder of its own
 * to fill. Folder results end in a separator, so a file name can be appended directly.
 */
#include "tessera/core/path_helpers.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Builds paths inside a temporary folder held by temp_. The members are initialised in the order
// they are declared, so temp_ must stay above dir_, which takes its path from it.
class TempDir : public ::testing::Test {
 protected:
  std::string path(const std::string& rel) const { return (dir_ / rel).string(); }
  // The stream is a temporary and closes at the end of the statement, so the text is in the file
  // before a test asks for its size.
  void write(const std::string& rel, const std::string& text) const { std::ofstream(path(rel)) << text; }

  kxtest::Temp_Dir temp_{"kx-paths"};
  const fs::path dir_ = temp_.path();
};

}  // namespace

TEST(PathHelpers, ParentDirOfLinuxPaths) {
  // Trailing separators are ignored, then the text is cut after the last separator left:
  // "/data/movies/new/" gives "/data/movies/". A run of separators before the name shrinks to one,
  // as in "/a//b". Where no separator is left, the result is "/", even for relative paths.
  struct Case {
    const char* path;
    const char* parent;
  } cases[] = {
      {"/movies/a.rmvb.conf", "/movies/"},
      {"/movies/", "/"},
      {"/movies", "/"},
      {"/", "/"},
      {"", "/"},
      {"a.rmvb", "/"},
      {"/data/movies/new/", "/data/movies/"},
      {"/a//b", "/a/"},
      {"/a//", "/"},
      {"//", "/"},
      {"dir/sub/", "dir/"},
      {"dir/", "/"},
      {"../sysfile/x.idx", "../sysfile/"},
  };
  for (const auto& c : cases) EXPECT_EQ(get_parent_dir(c.path), c.parent) << c.path;
}

TEST(PathHelpers, WalkingUpAlwaysEndsAtTheRoot) {
  for (std::string path : {"/a/b/c/d/e/f/g/h/i/j/file.rm", "rel/a/b/", "//x//y//", "/"}) {
    int steps = 0;
    std::string dir = get_parent_dir(path);
    // The step limit ends the loop even if the root is never reached; the check after it then
    // fails instead of the test hanging.
    while (dir != "/" && steps < 100) {
      std::string up = get_parent_dir(dir);
      // Each step must shorten the path, which is what makes a walk upwards end: "rel/a/b/" goes
      // to "rel/a/", "rel/" and "/".
      ASSERT_LT(up.size(), dir.size()) << dir;
      dir = up;
      ++steps;
    }
    EXPECT_EQ(dir, "/") << path;
  }
}

TEST(PathHelpers, FileName) {
  EXPECT_EQ(get_file_name("/movies/a.rmvb"), "a.rmvb");
  EXPECT_EQ(get_file_name("a.rmvb"), "a.rmvb");
  EXPECT_EQ(get_file_name("/movies/"), "");
  // A backslash is an ordinary character in a name here, not a separator.
  EXPECT_EQ(get_file_name("back\\slash"), "back\\slash");
}

TEST(PathHelpers, MediaFileNames) {
  // Only the last extension counts, in either case. The dot is required, so "rm" fails while ".rm"
  // passes with nothing before it.
  struct Case {
    const char* name;
    bool media;
  } cases[] = {
      {"a.rmvb", true}, {"A.RMVB", true}, {"b.wmv", true},  {"c.Mp4", true}, {"d.mkv", true},
      {"e.flv", true},  {"f.avi", true},  {"g.rm", true},   {"rm", false},   {"h.rmv", false},
      {"i.mp3", false}, {"", false},      {".rm", true},    {"j.rm.txt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_media_file(c.name), c.media) << c.name;
}

TEST_F(TempDir, FileStates) {
  write("empty", "");
  write("full", "12345");
  fs::create_directories(path("sub"));
  // file_exists is false for an empty file, although path_exists finds it. The flag of
  // path_exists, when true, rules out folders.
  struct Case {
    std::string path;
    std::uint64_t size;
    bool empty_file, file, dir, exists, exists_as_file;
  } cases[] = {
      {path("empty"), 0, true, false, false, true, true},
      {path("full"), 5, false, true, false, true, true},
      {path("sub"), 0, false, false, true, true, false},
      {path("missing"), 0, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(get_file_size(c.path), c.size) << c.path;
    EXPECT_EQ(is_empty_file(c.path), c.empty_file) << c.path;
    EXPECT_EQ(file_exists(c.path), c.file) << c.path;
    EXPECT_EQ(is_directory(c.path), c.dir) << c.path;
    EXPECT_EQ(path_exists(c.path, false), c.exists) << c.path;
    EXPECT_EQ(path_exists(c.path, true), c.exists_as_file) << c.path;
  }
  // The limit is inclusive: five bytes satisfy 5 but not 6.
  EXPECT_TRUE(file_size_at_least(path("full"), 5));
  EXPECT_FALSE(file_size_at_least(path("full"), 6));
  EXPECT_TRUE(find_file_exists(path("fu*")));
  // The pattern matches the folder "sub", so find_file_exists is not limited to regular files.
  EXPECT_TRUE(find_file_exists(path("su?")));
  EXPECT_FALSE(find_file_exists(path("nothing*")));
}

TEST_F(TempDir, SizeBeyondFourGiB) {
  // truncate resizes only a file that exists, so an empty one is made first. 5368709120 is 5 *
  // 2^30; a size kept in 32 bits would come back as 1073741824.
  std::string big = path("big");
  { std::ofstream(big).flush(); }
  ASSERT_EQ(::truncate(big.c_str(), 5368709120LL), 0);  // sparse: takes no room
  EXPECT_EQ(get_file_size(big), 5368709120ULL);
}

TEST_F(TempDir, MakeDirsCreatesEveryFolderBeforeTheLastSeparator) {
  // What follows the last separator is taken as a file name and is not created.
  EXPECT_TRUE(make_dirs(path("a/b/c/file.txt")));
  EXPECT_TRUE(is_directory(path("a/b/c")));
  EXPECT_FALSE(path_exists(path("a/b/c/file.txt"), false));
  EXPECT_TRUE(make_dirs(path("a/b/c")));  // already a folder
  EXPECT_TRUE(make_dirs(path("x//y/")));
  EXPECT_TRUE(is_directory(path("x/y")));
  // Without a separator there is no folder part to create, and that counts as failure.
  EXPECT_FALSE(make_dirs("no-separator"));
  write("plain", "1");
  EXPECT_FALSE(make_dirs(path("plain/under/file")));  // a file stands in the way
}

TEST_F(TempDir, ModuleDirIsTheTestProgramsFolder) {
  std::string dir;
  ASSERT_TRUE(get_module_dir(dir));
  // back() on an empty string is undefined, so the test must stop here if dir is empty.
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  EXPECT_TRUE(is_directory(dir));
  // Holds only while the test program is named helpers_test, so renaming it means changing this
  // line.
  EXPECT_TRUE(path_exists(dir + "helpers_test", true));
}
