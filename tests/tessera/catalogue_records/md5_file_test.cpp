// MD5 of whole files (against coreutils' md5sum) and the ".md5" side file reader.
#include "tessera/catalogue/file_util.h"
#include "tests/tessera/catalogue_support/test_files.h"

#include <gtest/gtest.h>

using namespace catalogue_test;

TEST(FileMd5, MatchesMd5sumAcrossReadPieces) {
  Temp_Dir dir;
  // The sizes lie around the piece length of 16384: nothing, one byte, one below, exact and one
  // above. 100000 makes six full pieces and a rest of 1696 bytes.
  for (std::size_t size : {0, 1, 16383, 16384, 16385, 100000}) {
    std::string path = dir.file("f" + std::to_string(size));
    write_file(path, random_bytes(size, static_cast<std::uint32_t>(size)));
    int status = 0;
    // The digest is the first 32 characters; the file name follows it.
    std::string expected = run_command("md5sum " + shell_quoted(path), status).substr(0, 32);
    std::uint8_t md5[16];
    std::uint32_t len = 16;
    ASSERT_TRUE(FileUtil::calc_file_md5(path, md5, len)) << size;
    EXPECT_EQ(len, 16u);
    std::string got = hex(md5, 16);
    // md5sum prints lower case, so the hex text is brought to the same case.
    for (char& c : got) c = static_cast<char>(std::tolower(c));
    EXPECT_EQ(got, expected) << size;
  }
  std::uint8_t md5[16];
  // On the way in the length is the room in the buffer, and 15 is one byte short. The file f1
  // exists from the loop above, so the length is what fails.
  std::uint32_t len = 15;
  EXPECT_FALSE(FileUtil::calc_file_md5(dir.file("f1"), md5, len));
  len = 16;
  EXPECT_FALSE(FileUtil::calc_file_md5(dir.file("missing"), md5, len));
}

// A multi-gigabyte file must not keep a stopping updater thread busy until its end.
TEST(FileMd5, StopRequestEndsItBetweenPieces) {
  Temp_Dir dir;
  const std::string path = dir.file("five-pieces.rm");
  write_file(path, random_bytes(5 * 16384, 3));
  std::uint8_t md5[16];
  std::uint32_t len = 16;
  int asked = 0;
  // The answers are no, no, yes: two of the five pieces are read and the third question ends the
  // work.
  EXPECT_FALSE(FileUtil::calc_file_md5(path, md5, len, [&] { return ++asked > 2; }));
  EXPECT_EQ(asked, 3) << "asked before each piece, and no piece read after the stop";
  EXPECT_TRUE(FileUtil::calc_file_md5(path, md5, len, [] { return false; }));
}

// The first line that holds more than blanks decides. A short one fails even if a full digest
// stands on the next line, as in the row with 31 characters.
TEST(Md5SideFile, GivesThe32CharactersOfTheFirstLineWithText) {
  Temp_Dir dir;
  const std::string digest = "d41d8cd98f00b204e9800998ecf8427e";
  const struct {
    const char* what;
    std::string content;
    bool ok;
    std::string text;
  } cases[] = {
      {"md5sum output", digest + "  movie.rm\n", true, digest},
      {"blank lines and blanks first", "\n \t\r\n   " + digest + "\r\n", true, digest},
      {"40 characters", digest + "12345678", true, digest},
      {"31 characters", digest.substr(0, 31) + "\n" + digest + "\n", false, ""},
      {"only blank lines", "\n\n  \n", false, ""},
      {"empty", "", false, ""},
  };
  for (const auto& c : cases) {
    std::string path = dir.file("a.rm.md5");
    write_file(path, c.content);
    // A fresh string each round, so the empty text expected after a failure cannot be hidden by an
    // earlier digest.
    std::string text;
    EXPECT_EQ(FileUtil::read_md5_file(path, text), c.ok) << c.what;
    EXPECT_EQ(text, c.text) << c.what;
  }
  std::string text;
  EXPECT_FALSE(FileUtil::read_md5_file(dir.file("missing.md5"), text));
}
