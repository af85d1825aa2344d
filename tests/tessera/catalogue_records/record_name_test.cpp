#include "common/record_name.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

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

namespace {

void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string owned_record(const std::string& media_path) {
  return "## DO NOT MODIFY THIS FILE!!\nowner=" + record_owner_id(media_path) + "\nmid=1\n";
}

}  // namespace

// Two media paths with one plain record name each keep records of their own: the path whose
// record stands under the plain name keeps it, the other takes its other name, for both
// records, and finds them there again once the first path's records are gone.
TEST(RecordName, PathsSharingAPlainNameEachGetTheirOwnRecords) {
  kxtest::Temp_Dir dir;
  const std::string folder = dir.path().string();
  const std::string first = "/m/x_y.wmv";
  const std::string second = "/m/x/y.wmv";
  const std::string plain_idx = record_file_path(folder, first + ".idx");
  ASSERT_EQ(plain_idx, record_file_path(folder, second + ".idx"));

  // Nothing written yet, or only a record that names no owner (written before owners were
  // named): the plain name serves whoever asks.
  EXPECT_EQ(media_record_path(folder, second, ".idx"), plain_idx);
  write_text(plain_idx, "## DO NOT MODIFY THIS FILE!!\nmid=1\n");
  EXPECT_EQ(media_record_path(folder, second, ".idx"), plain_idx);

  write_text(plain_idx, owned_record(first));
  EXPECT_EQ(media_record_path(folder, first, ".idx"), plain_idx);
  EXPECT_EQ(media_record_path(folder, first, ".qcid"), record_file_path(folder, first + ".qcid"));
  const std::string other_idx = media_record_path(folder, second, ".idx");
  const std::string other_qcid = media_record_path(folder, second, ".qcid");
  EXPECT_EQ(other_idx, folder + "/" + record_file_other_name(second + ".idx"));
  EXPECT_EQ(other_qcid, folder + "/" + record_file_other_name(second + ".qcid"));
  EXPECT_NE(other_idx, plain_idx);
  EXPECT_NE(other_qcid, record_file_path(folder, first + ".qcid"));
  EXPECT_EQ(other_idx.find('/', folder.size() + 1), std::string::npos) << "stays in the folder";
  // Both names at once come from the same one look at the owners.
  EXPECT_EQ(media_record_paths(folder, second).index, other_idx);
  EXPECT_EQ(media_record_paths(folder, second).qcid, other_qcid);
  EXPECT_EQ(media_record_paths(folder, first).index, plain_idx);
  EXPECT_EQ(media_record_paths(folder, first).qcid, record_file_path(folder, first + ".qcid"));
  // An owner line that stands further down than the first piece read is found all the same.
  write_text(plain_idx, "## DO NOT MODIFY THIS FILE!!\n#" + std::string(9000, '-') + "\n" + owned_record(first));
  EXPECT_EQ(media_record_path(folder, second, ".idx"), other_idx);
  EXPECT_EQ(media_record_paths(folder, first).index, plain_idx);

  // The second path's records live under the other name: they stay there after the first
  // path's records went, while a third path gets the free plain name.
  write_text(other_idx, owned_record(second));
  std::filesystem::remove(plain_idx);
  EXPECT_EQ(media_record_path(folder, second, ".idx"), other_idx);
  EXPECT_EQ(media_record_path(folder, "/m/x:y.wmv", ".idx"), plain_idx);
  EXPECT_EQ(media_record_path(folder, "", ".idx"), "");
  EXPECT_EQ(media_record_paths(folder, "").index, "");
}

// Other names can equal no plain name and no other path's other name, long names included
// (where the plain name itself is a digest form).
TEST(RecordName, OtherNamesMeetNoPlainName) {
  const std::string tail(300, 'a');
  const std::string paths[] = {"/m/x_y.wmv", "/m/x/y.wmv", "/m/x:y.wmv", "_m_x_y.wmv",
                               "/m/" + tail, "_m_" + tail, "/m/x/" + tail, "/m/x_" + tail};
  std::set<std::string> names;
  for (const std::string& path : paths) {
    names.insert(record_file_name(path + ".idx"));
    EXPECT_LE(record_file_other_name(path + ".idx").size(), 255u) << path;
  }
  const std::size_t plain = names.size();
  for (const std::string& path : paths) names.insert(record_file_other_name(path + ".idx"));
  EXPECT_EQ(names.size(), plain + std::size(paths));
}
