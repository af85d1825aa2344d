// ".qcid" records: the bytes written, the older kinds read, damaged records refused, block ids
// filled in, and the hub's block ids used for records that have none.
#include "tessera/catalogue/file_util.h"
#include "tests/tessera/catalogue_support/test_files.h"

#include <gtest/gtest.h>

#include <vector>

using namespace catalogue_test;

namespace {

// Lowest byte first, as the record stores its numbers: 3 becomes 03 00 00 00.
std::string le32(std::uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
  return s;
}

std::string le64(std::uint64_t v) { return le32(static_cast<std::uint32_t>(v)) + le32(static_cast<std::uint32_t>(v >> 32)); }

std::string id_of(char c) { return std::string(20, c); }
// The pointer borrows the string's memory. With a temporary such as bytes(id_of('C')) it holds
// until the end of the full expression, so it may be passed to a call but not kept in a variable.
const std::uint8_t* bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// A record as the three kinds lay it out, built here byte by byte.
std::string record_bytes(std::uint32_t magic, std::uint32_t count, const std::string& bcids,
                         std::uint64_t size, std::uint64_t time, char gcid = 'G') {
  // All kinds share a head of 48 bytes: magic 4, count 4, CID 20 and GCID 20, followed by 20 bytes
  // for each block id. With one block id the three kinds come to 68, 76 and 88 bytes.
  std::string r = le32(magic) + le32(count) + id_of('C') + id_of(gcid) + bcids;
  if (magic == 0x0539C4D7) return r;
  r += le64(size);
  if (magic == 0x1327B5C4) return r;
  return r + le64(time) + le32(0);
}

struct Read_Ids {
  bool ok = false;
  std::string cid, gcid;
  std::uint64_t size = 0, time = 0;
};

// The time goes both in and out: a record with its own last write time replaces the value, and one
// without leaves time_in as it was. The id buffers start as zeros.
Read_Ids read_ids(const std::string& path, std::uint64_t time_in = 0) {
  Read_Ids r;
  std::uint8_t cid[20] = {}, gcid[20] = {};
  r.time = time_in;
  r.ok = FileUtil::read_qcid_ids(path, cid, 20, gcid, 20, r.size, r.time);
  r.cid.assign(reinterpret_cast<char*>(cid), 20);
  r.gcid.assign(reinterpret_cast<char*>(gcid), 20);
  return r;
}

// The length carries the buffer's capacity in and the number of bytes read out. The spare byte
// keeps the vector from being empty when the capacity is 0.
std::string read_bcids(const std::string& path, std::uint32_t capacity, bool& ok) {
  std::vector<std::uint8_t> buffer(capacity + 1);
  std::uint32_t len = capacity;
  ok = FileUtil::read_qcid_bcids(path, buffer.data(), len);
  return std::string(reinterpret_cast<char*>(buffer.data()), len);
}

}  // namespace

TEST(QcidRecord, WritesTheV3LayoutAndReadsItBack) {
  Temp_Dir dir;
  std::string path = dir.file("a.qcid");
  const std::string bcids = id_of('1') + id_of('2') + id_of('3');
  const std::uint64_t size = 5368709120;  // 5 GiB: the high word matters
  const std::uint64_t time = 0x01D2C3B4A5968778;
  ASSERT_EQ(FileUtil::write_qcid(path, bytes(id_of('C')), bytes(id_of('G')), bytes(bcids), 3, size, time), 0);
  EXPECT_EQ(read_file(path), record_bytes(0x35BA96C5, 3, bcids, size, time));

  Read_Ids ids = read_ids(path);
  ASSERT_TRUE(ids.ok);
  EXPECT_EQ(ids.cid, id_of('C'));
  EXPECT_EQ(ids.gcid, id_of('G'));
  EXPECT_EQ(ids.size, size);
  EXPECT_EQ(ids.time, time);
  bool ok = false;
  EXPECT_EQ(read_bcids(path, 60, ok), bcids);
  EXPECT_TRUE(ok);
  // Three block ids need 60 bytes. With 59 the call fails as a whole instead of giving the two
  // that would fit.
  read_bcids(path, 59, ok);
  EXPECT_FALSE(ok) << "a buffer too small for the block ids";
}

TEST(QcidRecord, WriteRefusesMissingPartsAndUnwritablePlaces) {
  Temp_Dir dir;
  const std::string c = id_of('C'), g = id_of('G');
  // A missing path, CID or GCID gives -1, while a place that cannot be written gives -2.
  EXPECT_EQ(FileUtil::write_qcid("", bytes(c), bytes(g), nullptr, 0, 1, 1), -1);
  EXPECT_EQ(FileUtil::write_qcid(dir.file("a"), nullptr, bytes(g), nullptr, 0, 1, 1), -1);
  EXPECT_EQ(FileUtil::write_qcid(dir.file("a"), bytes(c), nullptr, nullptr, 0, 1, 1), -1);
  EXPECT_EQ(FileUtil::write_qcid(dir.file("no/such/folder/a"), bytes(c), bytes(g), nullptr, 0, 1, 1), -2);
  // A count without block ids is written as a record without block ids.
  ASSERT_EQ(FileUtil::write_qcid(dir.file("b"), bytes(c), bytes(g), nullptr, 7, 1, 2), 0);
  EXPECT_EQ(read_file(dir.file("b")), record_bytes(0x35BA96C5, 0, "", 1, 2));
  // The one file is "b", which also shows that the refused writes to "a" created nothing.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
      << "no temporary file is left behind";
}

TEST(QcidRecord, V2RecordGivesItsSizeAndBecomesV3WithTheCurrentTime) {
  Temp_Dir dir;
  std::string path = dir.file("old.qcid");
  // The size is 2^32 + 1, so losing the high word would turn it into 1.
  write_file(path, record_bytes(0x1327B5C4, 1, id_of('1'), 4294967297, 0));
  // Reading is not passive here: a v2 record is rewritten on disk as v3, with the time passed in
  // as its last write time. A caller must therefore set the time before the call.
  Read_Ids ids = read_ids(path, 1234567);
  ASSERT_TRUE(ids.ok);
  EXPECT_EQ(ids.size, 4294967297u);
  EXPECT_EQ(ids.time, 1234567u) << "the caller's time is left as it came in";
  EXPECT_EQ(read_file(path), record_bytes(0x35BA96C5, 1, id_of('1'), 4294967297, 1234567));
}

TEST(QcidRecord, V1RecordGivesNoIdsAndStaysAsItIs) {
  Temp_Dir dir;
  std::string path = dir.file("oldest.qcid");
  const std::string v1 = record_bytes(0x0539C4D7, 1, id_of('1'), 0, 0);  // 68 bytes
  write_file(path, v1);
  // The record does hold a CID and a GCID, but it has no size field, and the call refuses it as a
  // whole. The block ids directly follow the head and can be read on their own.
  EXPECT_FALSE(read_ids(path).ok);
  EXPECT_EQ(read_file(path), v1);
  bool ok = false;
  EXPECT_EQ(read_bcids(path, 20, ok), id_of('1')) << "its block ids are still readable";
  EXPECT_TRUE(ok);
}

TEST(QcidRecord, DamagedRecordsAreRefused) {
  Temp_Dir dir;
  const std::string good = record_bytes(0x35BA96C5, 1, id_of('1'), 100, 200);
  // The 67 bytes are one short of the smallest v3 record, 48 + 20. In the overflow row the count ×
  // 20 wraps to 4294967276 in 32 bits, and adding the head of 48 wraps again to 28. That is less
  // than the 88 bytes present, so a length check has to be done in 64 bits.
  const struct {
    const char* what;
    std::string content;
  } cases[] = {
      {"67 bytes", good.substr(0, 67)},
      {"unknown magic", le32(0x12345678) + good.substr(4)},
      {"count beyond the length", record_bytes(0x35BA96C5, 2, id_of('1'), 100, 200)},
      {"count whose byte size overflows 32 bits", record_bytes(0x35BA96C5, 0xFFFFFFFF, id_of('1'), 1, 2)},
      {"v3 without its last write time", good.substr(0, 48 + 20 + 8) + "xxxx"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    std::string path = dir.file("bad.qcid");
    write_file(path, c.content);
    EXPECT_FALSE(read_ids(path).ok) << c.what;
  }
  // The row without its last write time is left out: its block ids are complete and only the
  // fields after them are cut.
  for (const auto& c : {cases[0], cases[1], cases[2], cases[3], cases[5]}) {
    std::string path = dir.file("bad.qcid");
    write_file(path, c.content);
    bool ok = true;
    read_bcids(path, 4096, ok);
    EXPECT_FALSE(ok) << c.what;
  }
  EXPECT_FALSE(read_ids(dir.file("missing.qcid")).ok);
}

TEST(QcidRecord, FillingComputesBlockIdsOnlyForARecordWithout) {
  Temp_Dir dir;
  std::string media = dir.file("m.wmv");
  make_test_file(media, 600000, 4);
  std::uint8_t gcid[20];
  std::uint32_t len = 20, count = 0;
  std::vector<std::uint8_t> bcids;
  ASSERT_EQ(FileUtil::calc_gcid(media, gcid, len, count, &bcids), FileUtil::kDone);
  const std::string computed(bcids.begin(), bcids.end());

  std::string record = dir.file("m.qcid");
  ASSERT_EQ(FileUtil::write_qcid(record, bytes(id_of('C')), bytes(id_of('H')), nullptr, 0, 600000, 55), 0);
  ASSERT_TRUE(FileUtil::calc_bcids_into_qcid(media, record));
  std::string filled = read_file(record);
  // The record went in with a GCID of H's and comes out with the computed one, so filling replaces
  // the GCID along with the count and block ids. The CID, the size and the time of 55 stay. The
  // 600000 bytes make 3 blocks.
  EXPECT_EQ(filled, le32(0x35BA96C5) + le32(3) + id_of('C') +
                        std::string(reinterpret_cast<char*>(gcid), 20) + computed + le64(600000) +
                        le64(55) + le32(0));

  // A record that has block ids is left alone, whatever the media file holds now.
  make_test_file(media, 700000, 5);
  // True means that the record has block ids, not that they were computed by this call.
  EXPECT_TRUE(FileUtil::calc_bcids_into_qcid(media, record));
  EXPECT_EQ(read_file(record), filled);
}

TEST(QcidRecord, FillingFailuresLeaveTheRecordAsItWas) {
  Temp_Dir dir;
  std::string media = dir.file("m.wmv");
  make_test_file(media, 1000, 6);
  std::string empty_media = dir.file("empty.wmv");
  write_file(empty_media, "");
  std::string record = dir.file("r.qcid");
  const std::string without_ids = record_bytes(0x35BA96C5, 0, "", 1000, 1);
  // The v2 row is padded with 12 bytes to 68, the length of a v3 record without block ids, so its
  // length alone is no reason to refuse it.
  const struct {
    const char* what;
    std::string record;
    std::string media;
  } cases[] = {
      {"missing media file", without_ids, dir.file("missing.wmv")},
      {"empty media file", without_ids, empty_media},
      {"v2 record without ids", record_bytes(0x1327B5C4, 0, "", 1000, 0) + std::string(12, 'x'), media},
      {"unknown magic", le32(7) + without_ids.substr(4), media},
      {"short record", without_ids.substr(0, 60), media},
  };
  for (const auto& c : cases) {
    write_file(record, c.record);
    EXPECT_FALSE(FileUtil::calc_bcids_into_qcid(c.media, record)) << c.what;
    // Comparing every byte shows that a failed call did not leave a partly filled record.
    EXPECT_EQ(read_file(record), c.record) << c.what;
  }
  EXPECT_FALSE(FileUtil::calc_bcids_into_qcid(media, dir.file("missing.qcid")));
  EXPECT_FALSE(FileUtil::calc_bcids_into_qcid("", record));
}

TEST(QcidRecord, HubBlockIdsStandInOnlyWhereTheCallerHasNone) {
  Temp_Dir dir;
  // The cache belongs to FileUtil and not to this test, so its entries can outlast it. The GCID of
  // Q's is used by no other test here.
  FileUtil::Bcid_Cache_Entry entry;
  entry.gcid.fill('Q');
  entry.file_size = 777;
  entry.bcid_count = 2;
  entry.bcids.assign(40, 'h');
  ASSERT_TRUE(FileUtil::add_bcid_cache_entry(entry));
  EXPECT_FALSE(FileUtil::add_bcid_cache_entry(entry)) << "same GCID and size";
  // GCID and size form the key together, so the same GCID with another size is a separate entry.
  FileUtil::Bcid_Cache_Entry other_size = entry;
  other_size.file_size = 778;
  other_size.bcids.assign(40, 'i');
  EXPECT_TRUE(FileUtil::add_bcid_cache_entry(other_size));
  // The ids fill exactly 129 × 20 bytes, so it is the count that is refused and not a mismatch.
  FileUtil::Bcid_Cache_Entry too_many = entry;
  too_many.file_size = 779;
  too_many.bcid_count = 129;
  too_many.bcids.assign(129 * 20, 'x');
  EXPECT_FALSE(FileUtil::add_bcid_cache_entry(too_many));
  FileUtil::Bcid_Cache_Entry short_ids = entry;
  short_ids.file_size = 780;
  // A count of 2 needs 40 bytes, and 39 is one short.
  short_ids.bcids.resize(39);
  EXPECT_FALSE(FileUtil::add_bcid_cache_entry(short_ids));

  auto found = FileUtil::find_bcid_cache_entry(bytes(id_of('Q')), 778);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(std::string(found->bcids.begin(), found->bcids.end()), std::string(40, 'i'));
  // The entry refused for its count must not have been stored under its size.
  EXPECT_FALSE(FileUtil::find_bcid_cache_entry(bytes(id_of('Q')), 779).has_value());

  std::string record = dir.file("r.qcid");
  // No block ids are passed, so the GCID and the size of 777 lead to the cached entry, and its two
  // ids go into the record with a count of 2.
  ASSERT_EQ(FileUtil::write_qcid(record, bytes(id_of('C')), bytes(id_of('Q')), nullptr, 0, 777, 1), 0);
  EXPECT_EQ(read_file(record), record_bytes(0x35BA96C5, 2, std::string(40, 'h'), 777, 1, 'Q'));
  const std::string own = id_of('o');
  // The cached entry still matches, but the caller's single id wins.
  ASSERT_EQ(FileUtil::write_qcid(record, bytes(id_of('C')), bytes(id_of('Q')), bytes(own), 1, 777, 1), 0);
  EXPECT_EQ(read_file(record), record_bytes(0x35BA96C5, 1, own, 777, 1, 'Q'));
}

// Slashes and colons both become underscores, including the leading slash, and ".qcid" is added.
// The base folder may end in a slash or not; one slash joins it to the name either way.
TEST(QcidRecord, PathIsTheMangledMediaPathInTheBaseFolder) {
  EXPECT_EQ(FileUtil::make_qcid_path("../sysfile", "/movies/a:b.rmvb"), "../sysfile/_movies_a_b.rmvb.qcid");
  EXPECT_EQ(FileUtil::make_qcid_path("../sysfile/", "/movies/a.rmvb"), "../sysfile/_movies_a.rmvb.qcid");
}
