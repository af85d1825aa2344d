// The catalogue file "../dat/seedfiles.dat" written and read back, its older and damaged lines,
// and the text dumps of the catalogue.
#include "common/config/config_reader.h"
#include "tessera/catalogue/loaded_files.h"
#include "tests/support/captured_log.h"
#include "tests/tessera/catalogue_list/catalogue_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <regex>
#include <set>

using namespace catalogue_test;

namespace {

class Catalogue_File : public Catalogue_Tree {
 protected:
  std::string line(const std::string& media_path, const std::string& tail, char cid = 'A', char gcid = 'B',
                   const std::string& size = "1000") const {
    return "666{|}" + id_hex(cid) + "{|}" + id_hex(gcid) + "{|}" + media_path + "{|}" + size + "{|}" + tail;
  }
  // A media file with a seed index record, as an earlier run leaves them.
  std::string published_file(const std::string& rel, const std::string& index_text = "## DO NOT MODIFY THIS FILE!!\nmid=1\n") {
    const std::string p = make_media(rel);
    write_file(index_path(p), index_text);
    return p;
  }
  std::set<std::string> loaded_paths(SeedFileList& list) const {
    std::vector<SeedFileInfo> out;
    list.get_loaded_files(out);
    std::vector<std::string> paths = paths_of(out);
    return {paths.begin(), paths.end()};
  }
};

// A RealMedia file of `size` bytes whose header gives an average bit rate and a short duration
// (so the bit rate is taken as it stands), with no index.
void make_rm(const std::string& path, std::uint64_t size, std::uint32_t bit_rate) {
  std::string bytes;
  auto be32 = [&](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) bytes += static_cast<char>((v >> s) & 0xFF);
  };
  auto be16 = [&](std::uint16_t v) {
    bytes += static_cast<char>(v >> 8);
    bytes += static_cast<char>(v & 0xFF);
  };
  bytes += ".RMF";
  be32(18);
  be16(0);
  be32(0);  // file version
  be32(1);  // one header follows
  bytes += "PROP";
  be32(50);
  be16(0);
  be32(bit_rate);  // max
  be32(bit_rate);  // average
  be32(0);
  be32(0);
  be32(0);
  be32(5000);  // duration, ms
  be32(0);
  be32(0);   // no index
  be32(68);  // data
  be16(1);
  be16(0);
  write_file(path, bytes);
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
}

}  // namespace

TEST_F(Catalogue_File, WrittenCatalogueReadsBackWithEveryField) {
  SeedFileList list;
  SeedFileInfo first = record("a/x.rm", 'A', 'a', 123456789012ull);
  first.set_url_mid("777");
  first.vod_length = 3600;
  first.set_vod_url("/old/url");
  SeedFileInfo second = record("b.rmvb", 'B', 'b', 60, SeedFileInfo::MID_UNPUBLISHED);
  SeedFileInfo outside = record("c.rm", 'C', 'c');
  outside.unmanaged = 1;
  for (const SeedFileInfo* r : {&first, &second, &outside}) make_media(r->path.substr(media("").size()));
  ASSERT_TRUE(list.add_seedfile_withinit(first, false));
  ASSERT_TRUE(list.add_seedfile_withinit(second, false));
  ASSERT_TRUE(list.add_seedfile_withcompare(outside, false));
  list.update_adv_config_matching([&](const std::string& p) { return p == first.path; }, "buf", "pause", "run", "txt");
  const auto rows = published_rows();

  ASSERT_TRUE(list.save_seedfilelist_to_file());
  const std::string text = read_file(path("dat/seedfiles.dat"));
  EXPECT_EQ(text, "777{|}" + id_hex('A') + "{|}" + id_hex('a') + "{|}" + first.path + "{|}123456789012{|}000{|}1{|}3600\n" +
                      "666{|}" + id_hex('B') + "{|}" + id_hex('b') + "{|}" + second.path + "{|}60{|}000{|}-1{|}0\n");

  SeedFileList loaded;
  ASSERT_TRUE(loaded.load_from_file("../dat/seedfiles.dat"));
  std::vector<SeedFileInfo> records;
  loaded.get_loaded_files(records);
  ASSERT_EQ(records.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const SeedFileInfo& want = i == 0 ? first : second;
    SCOPED_TRACE(want.path);
    EXPECT_TRUE(records[i] == want);  // size, ids, path and mid
    EXPECT_EQ(records[i].url_mid(), want.url_mid());
    EXPECT_EQ(records[i].vod_length, want.vod_length);
    EXPECT_EQ(records[i].vod_url(), "");  // field 6 is no play URL
    EXPECT_EQ(records[i].buf_adv(), i == 0 ? "buf" : "");
    EXPECT_EQ(records[i].text_adv(), i == 0 ? "txt" : "");
  }
  EXPECT_EQ(published_rows(), rows);  // loading writes no rows

  ASSERT_TRUE(loaded.save_seedfilelist_to_file("../dat/again.dat"));
  EXPECT_EQ(read_file(path("dat/again.dat")), text);
}

// The file is made a piece at a time: a catalogue of many pieces is written whole, every line
// once and in arrival order, a replaced record still in its place.
TEST_F(Catalogue_File, ACatalogueOfManyPiecesIsWrittenWholeInArrivalOrder) {
  SeedFileList list;
  std::string expected;
  const std::string folder = "Series Name 0042/Season 03/";
  for (int i = 0; i < 2000; ++i) {
    const std::string rel = folder + "Series.Name.0042.S03E" + std::to_string(i) + ".1080p.x264.mkv";
    ASSERT_TRUE(list.add_seedfile_withcompare(record(rel, 'A', 'a'), false));
    expected += line(media(rel), i == 700 ? "000{|}-1{|}0" : "000{|}1{|}0", 'A', 'a') + "\n";
  }
  const std::string replaced = media(folder + "Series.Name.0042.S03E700.1080p.x264.mkv");
  SeedFileInfo changed = *list.find_by_path(replaced);
  changed.mid = SeedFileInfo::MID_UNPUBLISHED;
  ASSERT_TRUE(list.add_seedfile_withcompare(changed, false));
  ASSERT_GT(expected.size(), 4u * 64 * 1024);
  ASSERT_TRUE(list.save_seedfilelist_to_file());
  EXPECT_EQ(read_file(path("dat/seedfiles.dat")), expected);
}

// A file name is outside input: a line break in it must not make up a catalogue line of its own.
TEST_F(Catalogue_File, APathWithALineBreakIsLeftOut) {
  const std::string victim = published_file("victim.rm");
  const SeedFileInfo honest = record("honest.rm", 'A', 'a');
  SeedFileInfo forged = record("x.rm\n" + line(victim, "000{|}1{|}5", 'X', 'Y') + "\nend.rm", 'B', 'b');
  SeedFileList list;
  ASSERT_TRUE(list.add_seedfile_withcompare(honest, false));
  ASSERT_TRUE(list.add_seedfile_withcompare(forged, false));
  forged.path = media("cr\r.rm");
  ASSERT_TRUE(list.add_seedfile_withcompare(forged, false));
  ASSERT_TRUE(list.save_seedfilelist_to_file());
  EXPECT_EQ(read_file(path("dat/seedfiles.dat")),
            line(honest.path, "000{|}1{|}0", 'A', 'a') + "\n");

  SeedFileList loaded;
  ASSERT_TRUE(loaded.load_from_file());
  EXPECT_EQ(loaded.find_by_path(victim), nullptr);
}

TEST_F(Catalogue_File, EmptyCatalogueWritesAnEmptyFileAndAMissingFileDoesNotLoad) {
  std::filesystem::remove_all(root_ / "dat");
  SeedFileList list;
  ASSERT_TRUE(list.save_seedfilelist_to_file());
  EXPECT_EQ(read_file(path("dat/seedfiles.dat")), "");
  EXPECT_FALSE(list.load_from_file("../dat/none.dat"));
}

TEST_F(Catalogue_File, AFailedWriteIsReportedAsAFailure) {
  SeedFileList list;
  ASSERT_TRUE(list.add_seedfile_withcompare(record("x.rm", 'A', 'B'), false));
  std::filesystem::create_directories(root_ / "dat/taken.dat");
  write_file(path("dat/blocker"), "a file where a folder should be");
  EXPECT_FALSE(list.save_seedfilelist_to_file("../dat/taken.dat"));
  EXPECT_TRUE(std::filesystem::is_directory(root_ / "dat/taken.dat"));
  EXPECT_FALSE(list.save_seedfilelist_to_file("../dat/blocker/seedfiles.dat"));
}

// An older catalogue file has six fields: its play length comes from the media header, and the
// rewritten seed index record keeps what the old one held.
TEST_F(Catalogue_File, SixFieldLineTakesItsPlayLengthFromTheMediaHeader) {
  const std::string film = media("old.rm");
  make_rm(film, 50000000, 400000);
  write_file(index_path(film), "## DO NOT MODIFY THIS FILE!!\nmid=1\nbuf_adv=keep me\ntotal_p2p40_uploaded=146K\n"
                               "pub_first_time=20090102 13:45:06\n");
  write_file(path("dat/seedfiles.dat"), line(film, "/vod/old", 'A', 'B', "50000000") + "\n");

  SeedFileList list;
  ASSERT_TRUE(list.load_from_file());

  SeedFileInfo* r = list.find_by_path(film);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->vod_length, 1000u);
  EXPECT_EQ(r->mid, 1);
  EXPECT_EQ(r->vod_url(), "");
  EXPECT_EQ(r->buf_adv(), "keep me");
  ConfigReader values;
  ASSERT_TRUE(values.load(index_path(film)));
  EXPECT_EQ(values.get_int("vod_length", 0), 1000);
  EXPECT_EQ(values.get_int("mid", 0), 1);
  EXPECT_EQ(values.get_string("buf_adv", "-"), "keep me");
  EXPECT_EQ(values.get_string("total_p2p40_uploaded", "-"), "146K");
  EXPECT_EQ(values.get_string("pub_first_time", "-").substr(0, 8), "20090102");
  EXPECT_FALSE(values.get_string("filesize", "").empty());  // the full record, not the old one

  // Saved again, the line has all eight fields.
  ASSERT_TRUE(list.save_seedfilelist_to_file());
  EXPECT_EQ(read_file(path("dat/seedfiles.dat")), line(film, "000{|}1{|}1000", 'A', 'B', "50000000") + "\n");
}

TEST_F(Catalogue_File, DamagedAndStaleLinesAreSkippedAndTheRestLoads) {
  const std::string good = published_file("good.rm");
  const std::string crlf = published_file("crlf.wmv");
  const std::string after_long = published_file("after.rmvb");
  const std::string brace = published_file("{br|ace}.rm");
  const std::string single = published_file("single.rm");
  const std::string split = published_file("sp{|}lit.rm");
  const std::string other = published_file("other.rm");
  const std::string no_index = make_media("no_index.rm");
  const std::string text_file = published_file("notes.txt");
  const std::string unloadable = published_file("minus2.rm");
  const struct {
    const char* what;
    std::string text;
  } lines[] = {
      {"whole", line(good, "000{|}1{|}90")},
      {"the same line again", line(good, "000{|}1{|}90")},
      {"CR LF ending", line(crlf, "000{|}-1{|}0") + "\r"},
      {"four fields", "666{|}" + id_hex('A') + "{|}" + id_hex('B') + "{|}" + other},
      {"five fields", line(other, "")},
      {"seven fields", line(other, "000{|}1")},
      {"a path holding '{', '|' and '}' stays whole", line(brace, "000{|}-1{|}90")},
      {"single separators", "666|" + id_hex('A') + "}" + id_hex('B') + "{" + single + "|1000|000|1|91"},
      {"a path holding the separator itself has more fields", line(split, "000{|}1{|}90")},
      {"CID with a letter that is no digit", line(other, "000{|}1{|}90", 'X', 'B').replace(6, 1, "G")},
      {"CID too short", "666{|}" + id_hex('A').substr(2) + "{|}" + id_hex('B') + "{|}" + other + "{|}1000{|}000{|}1{|}0"},
      {"size not a number", line(other, "000{|}1{|}90", 'A', 'B', "12x")},
      {"size 0", line(other, "000{|}1{|}90", 'A', 'B', "0")},
      {"no seed index record", line(no_index, "000{|}1{|}90")},
      {"media file gone", line(media("gone.rm"), "000{|}1{|}90")},
      {"not a media file", line(text_file, "000{|}1{|}90")},
      {"not to be loaded", line(unloadable, "000{|}-2{|}90")},
      {"empty", ""},
      {"binary", std::string("\x01\x02{|}\xff\xfe", 7)},
      {"far too long", line(other, "000{|}1{|}" + std::string(70000, '9'))},
      {"whole, after the long one", line(after_long, "000{|}1{|}7")},
  };
  std::string file;
  for (const auto& l : lines) file += l.text + "\n";
  write_file(path("dat/seedfiles.dat"), file);

  SeedFileList list;
  ASSERT_TRUE(list.load_from_file());

  ASSERT_EQ(loaded_paths(list), (std::set<std::string>{good, crlf, after_long, brace, single}));
  EXPECT_EQ(list.find_by_path(good)->vod_length, 90u);
  EXPECT_EQ(list.find_by_path(brace)->mid, -1) << "its state survives the restart";
  EXPECT_EQ(list.find_by_path(single)->vod_length, 91u);
  EXPECT_EQ(list.find_by_path(crlf)->mid, -1);
  EXPECT_TRUE(std::filesystem::exists(good));  // the repeated line moved nothing
  // The publish database had no rows: the loaded files get theirs, the skipped lines none.
  std::set<std::string> row_paths;
  for (const std::string& row : published_rows()) row_paths.insert(row.substr(row.find('/')));
  EXPECT_EQ(row_paths, loaded_paths(list));
}

// A file whose content was replaced: the rows of the removal and of the new content were in one
// batch that a kill (or a full disk) lost after the catalogue file had been saved. The database
// still names the old content for the path; the load writes the row of what the catalogue holds
// in its place, so that the file is served under its new ids and never under the old ones.
TEST_F(Catalogue_File, ALoadReplacesTheRowOfContentTheCatalogueNoLongerHolds) {
  const std::string replaced = published_file("replaced.rm");
  const std::string kept = published_file("kept.rm");
  write_file(path("dat/seedfiles.dat"), line(replaced, "000{|}1{|}90", 'C', 'D') + "\n" +
                                            line(kept, "000{|}1{|}90", 'E', 'F') + "\n");
  {
    Published_Database db;
    ASSERT_TRUE(db.ensure_open(path("dat/published")));
    const auto a = id('A'), b = id('B'), e = id('E'), f = id('F');
    ASSERT_EQ(db.insert_movie(std::string(b.begin(), b.end()), std::string(a.begin(), a.end()), 1000, replaced), 0);
    ASSERT_EQ(db.insert_movie(std::string(f.begin(), f.end()), std::string(e.begin(), e.end()), 1000, kept), 0);
  }
  SeedFileList list;
  ASSERT_TRUE(list.load_from_file());
  std::vector<std::string> expected = {row_of(record("replaced.rm", 'C', 'D')), row_of(record("kept.rm", 'E', 'F'))};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(published_rows(), expected);
}

TEST_F(Catalogue_File, DumpsListEveryRecordInTheirFormats) {
  SeedFileList list;
  SeedFileInfo busy = record("dir/busy.rm", 'A', 'B', 1000);
  busy.window_start = 5;
  busy.window_length = 7;
  busy.bandwidth_share_kb = 5;
  busy.connection_share = 3;
  busy.stat.live().uploaded_since_read[0] = 10;
  SeedFileInfo idle = record("idle.rm", 'C', 'D', 2000);
  ASSERT_TRUE(list.add_seedfile_withcompare(busy, false));
  ASSERT_TRUE(list.add_seedfile_withcompare(idle, false));

  auto dumped = [&](auto dump) {
    const std::string file = path("stat/dump");
    std::FILE* out = std::fopen(file.c_str(), "w");
    EXPECT_TRUE(dump(out));
    std::fclose(out);
    return read_file(file);
  };
  EXPECT_EQ(dumped([&](std::FILE* f) { return list.dump_snapshot(f); }),
            id_hex('A') + ", 1000, " + busy.path + ", [5-7]\n" + id_hex('C') + ", 2000, " + idle.path + ", [0-0]\n");
  Loaded_Files loaded;
  loaded.add(busy);
  loaded.add(idle);
  EXPECT_EQ(dumped([&](std::FILE* f) { return loaded.dump(f); }),
            id_hex('A') + ", 1000, " + busy.path + "\n" + id_hex('C') + ", 2000, " + idle.path + "\n");
  // A path longer than any line buffer is dumped whole, on a line of its own.
  SeedFileList deep;
  SeedFileInfo long_named = record(std::string(3000, 'd') + "/x.rm", 'E', 'F', 3000);
  ASSERT_TRUE(deep.add_seedfile_withcompare(long_named, false));
  ASSERT_TRUE(deep.add_seedfile_withcompare(idle, false));
  EXPECT_EQ(dumped([&](std::FILE* f) { return deep.dump_snapshot(f); }),
            id_hex('E') + ", 3000, " + long_named.path + ", [0-0]\n" + id_hex('C') + ", 2000, " + idle.path + ", [0-0]\n");

  const struct {
    bool all;
    bool block_scores;
    std::string pattern;
  } cases[] = {
      {false, true,
       R"(\[\d{6}, )" + id_hex('A') + R"(\]\[maxConn=3, curConn=0\]\[new_1min=0, new_5min=0\]\[0 - 0\(0\) \])"
       R"(\[RcNum=-1\]\[band=5, used=0\]\[busy\.rm\]\n)"},
      {true, false,
       R"(\[\d{6}, )" + id_hex('A') + R"(\]\[maxConn=3, curConn=0\]\[new_1min=0, new_5min=0\]\[RcNum=-1\]\[band=5, used=0\]\[busy\.rm\]\n)"
       R"(\[\d{6}, )" + id_hex('C') + R"(\]\[maxConn=0, curConn=0\]\[new_1min=0, new_5min=0\]\[RcNum=-1\]\[band=0, used=0\]\[idle\.rm\]\n)"},
  };
  for (const auto& c : cases) {
    const std::string file = path("stat/session");
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(list.write_session_stat(fd, c.all, c.block_scores));
    ::close(fd);
    const std::string text = read_file(file);
    EXPECT_TRUE(std::regex_match(text, std::regex(c.pattern))) << text;
  }
}

// Field 6 is the fixed text "000": read into the record, the next rewrite of its seed index
// record would name a play URL ending in "000".
TEST_F(Catalogue_File, FieldSixNeverBecomesAPlayUrl) {
  const std::string eight = published_file("eight.rm");
  const std::string six = media("six.rm");
  make_rm(six, 50000000, 400000);
  write_file(index_path(six), "## DO NOT MODIFY THIS FILE!!\nmid=1\n");
  const struct {
    const char* what;
    std::string path;
    std::string line;
  } rows[] = {
      {"eight fields", eight, line(eight, "000{|}1{|}90")},
      {"six fields", six, line(six, "000", 'C', 'D', "50000000")},
  };
  std::string file;
  for (const auto& row : rows) file += row.line + "\n";
  write_file(path("dat/seedfiles.dat"), file);

  SeedFileList list;
  ASSERT_TRUE(list.load_from_file());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    SeedFileInfo* r = list.find_by_path(row.path);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->vod_url(), "");
    r->save_index();
    ConfigReader values;
    ASSERT_TRUE(values.load(index_path(row.path)));
    EXPECT_EQ(values.get_string("vod_url", "-"), "");
  }
  ASSERT_TRUE(list.save_seedfilelist_to_file());
  EXPECT_EQ(read_file(path("dat/seedfiles.dat")).find("{|}000{|}") != std::string::npos, true);
}

// The data transmission service serves what the publish database names: a line that the load
// drops must take its row along, while its records may stay for the file's return.
TEST_F(Catalogue_File, ADroppedLineLosesItsPublishDatabaseRow) {
  namespace fs = std::filesystem;
  const struct {
    const char* what;
    const char* rel;
    std::int32_t mid;
    bool dropped;
    void (*change)(const std::string& media_path, const std::string& index);
  } rows[] = {
      {"kept", "kept.rm", SeedFileInfo::MID_PUBLISHED, false, [](const std::string&, const std::string&) {}},
      {"kept unpublished", "off.rm", SeedFileInfo::MID_UNPUBLISHED, false, [](const std::string&, const std::string&) {}},
      {"media file gone", "gone.rm", SeedFileInfo::MID_PUBLISHED, true,
       [](const std::string& m, const std::string&) { fs::remove(m); }},
      {"seed index record gone", "no_index.rm", SeedFileInfo::MID_PUBLISHED, true,
       [](const std::string&, const std::string& i) { fs::remove(i); }},
      {"not to be loaded", "minus2.rm", SeedFileInfo::MID_NOT_LOADED, true,
       [](const std::string&, const std::string&) {}},
      {"not a media file", "notes.txt", SeedFileInfo::MID_PUBLISHED, true,
       [](const std::string&, const std::string&) {}},
  };
  std::vector<std::string> kept_rows;
  {
    SeedFileList list;
    char letter = 'A';
    for (const auto& row : rows) {
      make_media(row.rel);
      SeedFileInfo r = record(row.rel, letter, static_cast<char>(letter + 1), 1000, row.mid);
      letter = static_cast<char>(letter + 2);
      ASSERT_TRUE(list.add_seedfile_withinit(r, false)) << row.what;
      if (!row.dropped) kept_rows.push_back(row_of(r));
    }
    ASSERT_TRUE(list.save_seedfilelist_to_file());
  }
  ASSERT_EQ(published_rows().size(), std::size(rows));
  for (const auto& row : rows) row.change(media(row.rel), index_path(media(row.rel)));

  kxtest::Captured_Log log("SeedFileList");
  SeedFileList loaded;
  ASSERT_TRUE(loaded.load_from_file());
  std::sort(kept_rows.begin(), kept_rows.end());
  EXPECT_EQ(published_rows(), kept_rows);
  EXPECT_TRUE(log.has(log4cplus::INFO_LOG_LEVEL, "catalogue load dropped 4 lines"));
  for (const char* reason : {"1 media file gone", "1 no seed index record", "1 not to be loaded", "1 not a media file"}) {
    EXPECT_TRUE(log.has(log4cplus::INFO_LOG_LEVEL, reason)) << reason;
  }
  EXPECT_TRUE(fs::exists(index_path(media("gone.rm")))) << "the records stay for the file's return";
}

// What a kill or a full disk leaves between two writes is mended by the next load: the
// temporaries of interrupted writes go, a seed index record follows the catalogue's state, and
// the publish database holds the catalogue's files, no others (a row never committed before the
// kill comes back).
TEST_F(Catalogue_File, ALoadMendsWhatAnInterruptedRunLeft) {
  namespace fs = std::filesystem;
  pid_t dead = 4194000;
  while (::kill(dead, 0) == 0 || errno != ESRCH) --dead;
  const struct {
    const char* what;
    std::string rel;
    bool stays;
  } leftovers[] = {
      {"a writer that no longer runs", "dat/.kxtmp." + std::to_string(dead) + ".Ab3dEf", false},
      {"the older form without a writer", "sysfile/.kxtmp.Zx9yW8", false},
      {"a writer that runs", "dat/.kxtmp." + std::to_string(::getppid()) + ".Qq1234", true},
      {"no temporary at all", "dat/kxtmp.note", true},
  };
  for (const auto& l : leftovers) write_file(path(l.rel), "half");

  const std::string cancelled = published_file("cancelled.rm", "## DO NOT MODIFY THIS FILE!!\nmid=1\n");
  const std::string published = published_file("published.rm", "## DO NOT MODIFY THIS FILE!!\nmid=-1\n");
  write_file(path("dat/seedfiles.dat"), line(cancelled, "000{|}-1{|}90", 'A', 'B') + "\n" +
                                            line(published, "000{|}1{|}90", 'C', 'D') + "\n");
  {
    Published_Database db;
    ASSERT_TRUE(db.ensure_open(path("dat/published")));
    auto a = id('A'), b = id('B'), x = id('X'), y = id('Y');
    ASSERT_EQ(db.insert_movie(std::string(b.begin(), b.end()), std::string(a.begin(), a.end()), 1000, cancelled), 0);
    ASSERT_EQ(db.insert_movie(std::string(y.begin(), y.end()), std::string(x.begin(), x.end()), 1000, media("unsaved.rm")), 0);
  }

  SeedFileList list;
  ASSERT_TRUE(list.load_from_file());
  for (const auto& l : leftovers) EXPECT_EQ(fs::exists(path(l.rel)), l.stays) << l.what;
  const struct {
    std::string path;
    int mid;
  } states[] = {{cancelled, -1}, {published, 1}};
  for (const auto& s : states) {
    ConfigReader values;
    ASSERT_TRUE(values.load(index_path(s.path)));
    EXPECT_EQ(values.get_int("mid", 0), s.mid) << s.path;
    EXPECT_EQ(list.find_by_path(s.path)->mid, s.mid);
  }
  std::vector<std::string> expected = {row_of(record("cancelled.rm", 'A', 'B', 1000, -1)),
                                       row_of(record("published.rm", 'C', 'D', 1000, 1))};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(published_rows(), expected);
}
