/*
 * Checks the console's small helper functions for paths, dates, file sizes, addresses, FILETIME
 * values, number texts and version markers against literal results. The tests share no objects and
 * call the helpers directly. Helpers that fill references are also checked where they fail or find
 * nothing, because the caller's values must then stay as they were. Files are written in a
 * temporary directory, apart from the programs under KX_STAGE_DIR whose version is compared with
 * KX_EXPECTED_VERSION.
 */
#include "lookout/core/console_utility.h"

#include "tests/support/temp_dir.h"
#include "tests/support/time_zone.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

TEST(ConsoleUtility, IsSubPathFollowsThePublishServiceRule) {
  struct Case {
    const char* parent;
    const char* child;
    bool expected;
  } cases[] = {
      {"/a", "/a/b", true},    {"/a", "/ab", false},  {"/a", "/a", false},
      {"/A", "/a/b", false},   // paths are case-sensitive
      {"/a/", "/a/b", true},   // a parent ending in '/' contains what begins with it
      {"", "/a", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_sub_path(c.parent, c.child), c.expected) << c.parent << " " << c.child;
}

TEST(ConsoleUtility, SplitPath) {
  std::string folder, name, ext = "old";
  ASSERT_TRUE(split_path("/x/y.tar.gz", folder, name, ext));
  EXPECT_EQ(folder, "/x/");
  EXPECT_EQ(name, "y.tar.gz");
  EXPECT_EQ(ext, ".gz");

  // A name without a dot leaves ext alone instead of clearing it, so a caller that reuses the
  // variable still sees its earlier value.
  ext = ".keep";
  ASSERT_TRUE(split_path("/x/README", folder, name, ext));
  EXPECT_EQ(name, "README");
  EXPECT_EQ(ext, ".keep");

  folder = name = ext = "untouched";
  EXPECT_FALSE(split_path("y.rm", folder, name, ext));
  EXPECT_EQ(folder + name + ext, "untoucheduntoucheduntouched");

  // The outputs may be the input itself.
  std::string path = "/m/film.rm";
  std::string e;
  // path is both the input and the folder output. Storing "/m/" before the name is cut would
  // destroy the "film.rm" still to be read.
  ASSERT_TRUE(split_path(path, path, name, e));
  EXPECT_EQ(path, "/m/");
  EXPECT_EQ(name, "film.rm");
}

TEST(ConsoleUtility, DateStringIsTheLocalDay) {
  {
    kxtest::Time_Zone utc("UTC");
    EXPECT_EQ(date_string(0), "19700101");
  }
  // 2024-01-15 22:00 in New York is already 2024-01-16 in UTC: the daily table being written
  // is the local day's.
  kxtest::Time_Zone new_york("America/New_York");
  // 1705374000 is 03:00 UTC on 16 January, and New York is five hours behind in winter.
  EXPECT_EQ(date_string(1705374000), "20240115");
}

TEST(ConsoleUtility, FileSizeOfMissingFileIsAllOnes) {
  kxtest::Temp_Dir dir;
  // An empty file has the valid size 0, so failure needs a value that no real file reaches.
  EXPECT_EQ(get_file_size(dir.file("missing")), ~std::uint64_t{0});
  // The temporary stream closes at the end of this statement, so all five bytes are in the file
  // before its size is asked.
  std::ofstream(dir.file("five")) << "12345";
  EXPECT_EQ(get_file_size(dir.file("five")), 5u);
}

TEST(ConsoleUtility, AddressAndFiletimeRoundTrips) {
  const std::uint32_t ip = string_to_ip("192.168.1.20");
  EXPECT_EQ(ip & 0xFF, 192u);  // network byte order: the first octet in the lowest byte
  EXPECT_EQ(ip_to_string(ip), "192.168.1.20");
  EXPECT_EQ(string_to_ip("default"), 0xFFFFFFFFu);

  EXPECT_EQ(time_to_filetime(0), 116444736000000000ULL);
  // The largest 32-bit second count checks that the scaling to 100-nanosecond units is done in 64
  // bits.
  for (std::uint32_t t : {0u, 1700000000u, 0xFFFFFFFFu}) EXPECT_EQ(filetime_to_time(time_to_filetime(t)), t);
}

TEST(ConsoleUtility, NumberTexts) {
  EXPECT_EQ(int_to_string(-12), "-12");
  EXPECT_EQ(uint_to_string(4000000000u), "4000000000");
  // Leading blanks are skipped and reading stops at the first character that is no digit.
  EXPECT_EQ(string_to_long("  -42abc"), -42);
  EXPECT_EQ(string_to_long("port"), 0);
  // The bytes C3 84 are one UTF-8 letter; only ASCII letters are lowered, since changing single
  // bytes would break it.
  EXPECT_EQ(to_lower("AbZ\xC3\x84"), "abz\xC3\x84");
}

TEST(ConsoleUtility, FileVersionFromTheEmbeddedMarker) {
  for (const char* program : {"tessera", "conveyor", "sentinel", "lookout"}) {
    SCOPED_TRACE(program);
    // The preset nines show up in the comparison if the call returns true without filling every
    // part.
    std::uint16_t v[4] = {9, 9, 9, 9};
    ASSERT_TRUE(get_file_version(std::string(KX_STAGE_DIR) + "/bin/" + program, v[0], v[1], v[2], v[3]));
    EXPECT_EQ(std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
                  std::to_string(v[3]),
              KX_EXPECTED_VERSION);
  }

  kxtest::Temp_Dir dir;
  // A marker without a version is no version either.
  std::ofstream(dir.file("plain"), std::ios::binary) << "no version here \x7fKXVERSION=" << '\0' << "1.2";
  std::uint16_t w[4] = {7, 7, 7, 7};
  EXPECT_FALSE(get_file_version(dir.file("plain"), w[0], w[1], w[2], w[3]));
  EXPECT_EQ(w[0], 7);
  EXPECT_FALSE(get_file_version(dir.file("missing"), w[0], w[1], w[2], w[3]));
}

TEST(ConsoleUtility, FileVersionMarkerAcrossReadBlocks) {
  kxtest::Temp_Dir dir;
  {
    std::ofstream out(dir.file("big"), std::ios::binary);
    // The marker starts at offset 65531, so five of its bytes lie before the 65536 boundary and
    // the rest after it. A search through separate 64 KiB blocks must carry the tail over to find
    // it.
    out << std::string((1 << 16) - 5, 'x') << "\x7fKXVERSION=2.3.40.5" << '\0';
  }
  std::uint16_t v[4] = {};
  ASSERT_TRUE(get_file_version(dir.file("big"), v[0], v[1], v[2], v[3]));
  EXPECT_EQ(v[0], 2);
  EXPECT_EQ(v[2], 40);
  EXPECT_EQ(v[3], 5);
}

}  // namespace
