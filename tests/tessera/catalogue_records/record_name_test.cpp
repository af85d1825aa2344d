#include "common/record_name.h"

#include <gtest/gtest.h>

TEST(RecordName, SeparatorsAndColonsBecomeUnderscores) {
  const std::pair<std::string, std::string> cases[] = {
      {"D:\\movies\\a.rmvb.idx", "D__movies_a.rmvb.idx"},
      {"/media/movies/a.rmvb.qcid", "_media_movies_a.rmvb.qcid"},
      {"/media/../../etc/passwd.idx", "_media_.._.._etc_passwd.idx"},
      {"a b~c.rm.idx", "a b~c.rm.idx"},
      {"..", "__"},
      {".", "_"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(record_file_name(name), expected) << name;
}

TEST(RecordName, OverlongNameKeeps200BytesAndADigestOfTheWhole) {
  std::string at_limit(251, 'a');
  EXPECT_EQ(record_file_name(at_limit + ".idx"), at_limit + ".idx");  // 255 bytes stay

  // SHA-1 of 300 'a' and ".idx", worked out with Python's hashlib.
  std::string name = record_file_name(std::string(300, 'a') + ".idx");
  EXPECT_EQ(name, std::string(200, 'a') + "~868818082CF69607");
  // The digest covers the mangled name, so names that differ only past byte 200 stay apart.
  EXPECT_NE(record_file_name(std::string(300, 'a') + ".qcid"), name);
}

TEST(RecordName, PathJoinsFolderWithOneSlash) {
  EXPECT_EQ(record_file_path("../sysfile/", "/m/a.rm.idx"), "../sysfile/_m_a.rm.idx");
  EXPECT_EQ(record_file_path("../sysfile", "/m/a.rm.idx"), "../sysfile/_m_a.rm.idx");
  EXPECT_EQ(record_file_path("../sysfile/", ""), "");
}
