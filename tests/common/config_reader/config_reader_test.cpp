/*
 * Pins down how settings text becomes a sorted table of keys and values, and how that table goes
 * back to disk. Most tests write a small file into a temporary folder, load it through
 * ConfigReader and compare the entries or what the getters return. Further tests check refused
 * loads and saves, the log lines, and which profiles load on construction. The fixture owns the
 * folder, so a test that lists it sees just what it put there itself. The last test needs no
 * folder: it checks splitting and joining list text.
 */
#include "common/config/config_reader.h"

#include "platform/logging/log.h"
#include "tests/support/captured_log.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Entries = std::vector<ConfigReader::Entry>;

namespace {

class ConfigReaderTest : public ::testing::Test {
 protected:
  // Binary mode keeps CR LF and lone CR bytes as the test spelled them. The stream is a temporary,
  // so it is flushed and closed at the end of its statement, before the path reaches a reader.
  // Writing the same name again replaces the content.
  std::string write(const std::string& name, const std::string& content) {
    fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  // A file that cannot be opened reads as an empty string, so a comparison with expected text
  // fails rather than the helper.
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Must stay above dir_: members are initialised in declaration order, and dir_ is taken from
  // temp_.path().
  kxtest::Temp_Dir temp_{"config-reader"};
  const fs::path dir_ = temp_.path();
};

}  // namespace

// Runs each case twice, once through a file and once through load_text, so that both ways in keep
// the same line rules.
TEST_F(ConfigReaderTest, LineRules) {
  struct Case {
    const char* what;
    std::string content;
    Entries entries;  // in table order
  };
  // Entries are listed in the order the table must have, not in file order. For "b, A, a_, C" that
  // is A, a_, b, C, whereas plain byte order would put C before a_. Keys differing in case alone
  // stay in order of arrival, as K before k. In " #key=2" the blank is the first byte, so the line
  // is a setting whose trimmed key is "#key".
  const Case cases[] = {
      {"value keeps later '='", "a=b=c\n", {{"a", "b=c"}}},
      {"blanks trimmed, tab kept", "   key   =   value   \n\tk=v\n", {{"\tk", "v"}, {"key", "value"}}},
      {"only the first byte makes a comment", "#key=1\n #key=2\n", {{"#key", "2"}}},
      {"no '=' ignored, empty key kept", "just words\n=v\n", {{"", "v"}}},
      {"first of a repeated key wins", "x=1\nx=2\n", {{"x", "1"}}},
      {"keys differing in case both kept", "k=1\nK=2\nk=3\n", {{"k", "1"}, {"K", "2"}}},
      {"repeat found past a case variant", "K=1\nk=2\nK=3\n", {{"K", "1"}, {"k", "2"}}},
      {"CR LF line ends", "b=2\r\na=1\r\n", {{"a", "1"}, {"b", "2"}}},
      {"lone CR stays in the value", "a=x\ry\n", {{"a", "x\ry"}}},
      {"last line without line end", "a=1\nb=2", {{"a", "1"}, {"b", "2"}}},
      {"sorted without regard to case", "b=1\nA=2\na_=3\nC=4\n",
       {{"A", "2"}, {"a_", "3"}, {"b", "1"}, {"C", "4"}}},
      {"empty and blank values", "e=\nf=   \n", {{"e", ""}, {"f", ""}}},
  };
  for (const Case& c : cases) {
    // With the default profile the constructor only stores the name, hence the explicit load()
    // that follows.
    ConfigReader reader(write("case.conf", c.content));
    ASSERT_TRUE(reader.load()) << c.what;
    EXPECT_EQ(reader.entries(), c.entries) << c.what;
    // The text a file was written from reads as the file does.
    ConfigReader from_text;
    from_text.load_text(c.content);
    EXPECT_EQ(from_text.entries(), c.entries) << c.what << " (from text)";
  }
}

// The default is returned for an absent or null key only. A key that is present but holds no
// number gives 0, not the default.
TEST_F(ConfigReaderTest, Getters) {
  ConfigReader reader(write("get.conf",
                            "Seedhost.CDN.Bind.Port=8080\nempty=\nmixed=12ab\nletters=ab\n"
                            "neg= -7x\nhuge=99999999999\ntiny=-99999999999\nk=lower\nK=upper\n"));
  ASSERT_TRUE(reader.load());
  struct Case {
    const char* key;
    std::string text;
    int number;
  };
  // Numbers are read from the front as far as the digits go: "12ab" gives 12, "-7x" gives -7 and
  // "ab" gives 0. Values beyond the range of int stop at its ends. A key is found in any letter
  // case, but where both k and K exist the exact spelling wins.
  const Case cases[] = {
      {"seedhost.cdn.bind.port", "8080", 8080},
      {"empty", "", 0},  // present: not the defaults
      {"mixed", "12ab", 12},
      {"letters", "ab", 0},
      {"neg", "-7x", -7},
      {"huge", "99999999999", INT_MAX},
      {"tiny", "-99999999999", INT_MIN},
      {"K", "upper", 0},  // of two keys differing in case, the exact one
      {"k", "lower", 0},
      {"absent", "dflt", 42},
      {nullptr, "dflt", 42},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reader.get_string(c.key, "dflt"), c.text) << (c.key ? c.key : "null");
    EXPECT_EQ(reader.get_int(c.key, 42), c.number) << (c.key ? c.key : "null");
  }
  EXPECT_EQ(reader.get_string("absent"), "");
  // A null default must be turned into an empty string, since a std::string cannot be built from a
  // null pointer.
  EXPECT_EQ(reader.get_string("absent", nullptr), "");
  EXPECT_EQ(reader.get_string(std::string("SEEDHOST.cdn.bind.port")), "8080");
}

// The console keeps every publish directory on one line: a line longer than any old buffer
// must come back whole in every program, never cut mid-path.
TEST_F(ConfigReaderTest, LongLinesArriveWhole) {
  std::string dirs;
  // Grows by whole pieces until the text holds at least 20 * 1024 bytes, so the value always ends
  // in "|".
  for (int i = 0; dirs.size() < 20 * 1024; ++i) dirs += "/srv/media/collection-" + std::to_string(i) + "|";
  for (const ConfigReader::Profile* profile : {&ConfigReader::console, &ConfigReader::publish_service}) {
    ConfigReader reader(*profile);
    // The short lines before and after the long one show that reading goes on at the right place
    // once it is over.
    ASSERT_TRUE(reader.load(write("long.conf", "a=1\r\nseedhost.seedfile.dir.list=" + dirs + "\r\nz=2\r\n")));
    EXPECT_EQ(reader.get_string("seedhost.seedfile.dir.list"), dirs);
    EXPECT_EQ(reader.get_int("z", 0), 2);
    ASSERT_TRUE(reader.save());
    ConfigReader again(*profile);
    // The save without a name went to the file loaded above, so loading file_name() again checks
    // the long line in the writing direction too.
    ASSERT_TRUE(again.load(reader.file_name()));
    EXPECT_EQ(again.entries(), reader.entries());
  }
}

TEST_F(ConfigReaderTest, LineOverTheLimitIsSkippedWithAWarning) {
  kxtest::Captured_Log log("ConfigReader");
  // The value alone is one byte over the limit, so its line is too long whether or not the key is
  // counted.
  const std::string huge(ConfigReader::k_max_line + 1, 'v');
  ConfigReader reader(ConfigReader::console);
  // The over-long line (with and without a final line end) is dropped whole: nothing of it
  // turns into settings, and the lines around it stay.
  ASSERT_TRUE(reader.load(write("huge.conf", "a=1\nk=" + huge + "x=y\nb=2\nc=" + huge)));
  EXPECT_EQ(reader.entries(), (Entries{{"a", "1"}, {"b", "2"}}));
  EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, "line 2 of"));
  EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, "line 4 of"));
  ConfigReader from_text(ConfigReader::console);
  from_text.load_text("a=1\nk=" + huge + "x=y\nb=2\nc=" + huge);
  EXPECT_EQ(from_text.entries(), reader.entries());

  // With "k=" in front the line is exactly k_max_line bytes long, and it must be accepted. Its CR
  // LF therefore does not count towards the limit.
  const std::string at_limit(ConfigReader::k_max_line - 2, 'w');
  ASSERT_TRUE(reader.load(write("limit.conf", "k=" + at_limit + "\r\n")));
  EXPECT_EQ(reader.get_string("k").size(), at_limit.size());
}

// Checks values wider than int: 1099511627776 is 2 to the power of 40, and the twenty-digit
// numbers lie beyond 64 bits on either side, so they stop at INT64_MAX and INT64_MIN.
TEST_F(ConfigReaderTest, Int64Values) {
  ConfigReader reader(ConfigReader::console);
  ASSERT_TRUE(reader.load(write("t.conf", "big=1099511627776\nneg=-1099511627776\nover=99999999999999999999\n"
                                          "under=-99999999999999999999\n")));
  EXPECT_EQ(reader.get_int64("big", 0), std::int64_t{1} << 40);
  EXPECT_EQ(reader.get_int64("neg", 0), -(std::int64_t{1} << 40));
  EXPECT_EQ(reader.get_int64("over", 0), INT64_MAX);
  EXPECT_EQ(reader.get_int64("under", 0), INT64_MIN);
  EXPECT_EQ(reader.get_int64("absent", -7), -7);
  // The narrower getter clamps the same entry. Keeping just the low 32 bits of 2 to the power of
  // 40 would give 0.
  EXPECT_EQ(reader.get_int("big", 0), INT_MAX);
}

// A settings file that exists but cannot be read must not be replaced by the few settings held
// in memory: the other programs' lists in it would be lost.
TEST_F(ConfigReaderTest, UnreadableFileIsNeverSavedOver) {
  std::string loop = (dir_ / "loop.conf").string();
  // Following a link that points at itself fails with ELOOP, so the name exists in the folder but
  // cannot be opened. File permissions would not do here, as root passes them.
  ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);  // unreadable even for root
  ConfigReader reader(ConfigReader::console);
  EXPECT_FALSE(reader.load(loop));
  EXPECT_TRUE(reader.save_refused());
  reader.set_string("k", "v");
  EXPECT_FALSE(reader.save());
  // A save that put a new file in this place would have replaced the link, so its presence shows
  // that the path was left alone.
  EXPECT_TRUE(fs::is_symlink(loop));
  // The refusal belongs to the file that could not be read, not to the reader as a whole.
  EXPECT_TRUE(reader.save((dir_ / "elsewhere.conf").string())) << "another file may still be written";

  // A missing file is a first start: saving creates it.
  ConfigReader fresh(ConfigReader::console);
  std::string missing = (dir_ / "missing.conf").string();
  EXPECT_FALSE(fresh.load(missing));
  EXPECT_FALSE(fresh.save_refused());
  // No name is passed, so the one given to the failed load must have been stored.
  EXPECT_TRUE(fresh.save());
  EXPECT_TRUE(fs::exists(missing));
}

// Each failing load must leave the table as it was, so a=1 is checked again after every kind of
// failure.
TEST_F(ConfigReaderTest, FailedLoadKeepsTheTable) {
  std::string good = write("good.conf", "a=1\n");
  ConfigReader reader(good);
  ASSERT_TRUE(reader.load());

  EXPECT_FALSE(reader.load((dir_ / "missing.conf").string()));
  EXPECT_EQ(reader.get_string("a"), "1");
  // On POSIX systems a folder can be opened for reading, so a successful open alone does not prove
  // that there is a settings file.
  EXPECT_FALSE(reader.load(dir_.string())) << "a folder is no settings file";
  EXPECT_EQ(reader.get_string("a"), "1");
  EXPECT_FALSE(reader.load(std::string()));
  EXPECT_EQ(reader.get_string("a"), "1");

  // A FIFO named like a settings file is refused at once. A helper keeps trying to open its
  // writing end, so a reader that waited for a writer would come back (with an empty table)
  // instead of hanging the test.
  std::string fifo = (dir_ / "fifo.conf").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Shared with the helper thread, which polls it to learn that load() has come back.
  std::atomic<bool> loaded{false};
  std::thread writer([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!loaded && std::chrono::steady_clock::now() < deadline) {
      // Without a reader at the other end this open fails at once with ENXIO, and the loop tries
      // again a millisecond later. It succeeds only if load() has the FIFO open, and the close
      // that follows then gives that reader its end of file.
      int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        ::close(fd);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // Has to be an EXPECT: an ASSERT would leave the test with the helper still joinable, and
  // destroying a joinable std::thread ends the program.
  EXPECT_FALSE(reader.load(fifo));
  // Set before the join, otherwise the helper would go on trying until its ten seconds are over.
  loaded = true;
  writer.join();
  EXPECT_EQ(reader.get_string("a"), "1");

  // An empty file is a successful load, so unlike the failures above it does clear the table.
  EXPECT_TRUE(reader.load(write("empty.conf", "")));
  EXPECT_TRUE(reader.entries().empty());
  write("empty.conf", "b=2\n");
  EXPECT_TRUE(reader.load()) << "loads the stored name again";
  EXPECT_EQ(reader.get_int("b", 0), 2);
}

// Compares the whole log file, so a single extra line from either profile makes the test fail.
TEST_F(ConfigReaderTest, PublishServiceLogsLoadFailuresConsoleStaysSilent) {
  std::string log = (dir_ / "out.log").string();
  // The pattern writes level, logger name and message without a time, which keeps the text
  // predictable.
  write("log.properties",
        "log4cplus.rootLogger=TRACE, F\n"
        "log4cplus.appender.F=log4cplus::FileAppender\n"
        "log4cplus.appender.F.File=" + log + "\n"
        "log4cplus.appender.F.layout=log4cplus::PatternLayout\n"
        "log4cplus.appender.F.layout.ConversionPattern=%p %c %m%n\n");
  ASSERT_TRUE(kxlog::configure((dir_ / "log.properties").string()));
  std::string missing = (dir_ / "missing.conf").string();
  ConfigReader quiet(ConfigReader::console);
  // The console reader makes the same two failing calls as the service reader below, one without a
  // name and one with a missing file. Only the service's two may appear in the log.
  quiet.load();
  quiet.load(missing);
  ConfigReader service;
  service.load();
  service.load(missing);
  // Logging is shut down before the file is read, so that no line can be added during the
  // comparison.
  kxlog::shutdown();
  EXPECT_EQ(read(log),
            "WARN ConfigReader Configuration file name not specified!\n"
            "WARN ConfigReader open  (r) :" + missing + " error,error:" + std::to_string(ENOENT) + "\n");
}

TEST_F(ConfigReaderTest, NamingConstructorLoadsOnlyWhereTheProfileSays) {
  std::string path = write("c.conf", "a=1\n");
  // The default and publish_service profiles leave the table empty until load() is called; console
  // and relocator fill it in the constructor.
  EXPECT_TRUE(ConfigReader(path).entries().empty());
  EXPECT_TRUE(ConfigReader(path, ConfigReader::publish_service).entries().empty());
  EXPECT_EQ(ConfigReader(path, ConfigReader::console).get_string("a"), "1");
  EXPECT_EQ(ConfigReader(path, ConfigReader::relocator).get_string("a"), "1");
}

TEST_F(ConfigReaderTest, Setters) {
  ConfigReader reader(write("s.conf", "seedhost.x=1\nb=2\n"));
  ASSERT_TRUE(reader.load());
  // The existing key is found in spite of its letter case. Its value changes, but it keeps the
  // spelling of the file, "seedhost.x".
  EXPECT_TRUE(reader.set_string("Seedhost.X", "9"));
  EXPECT_TRUE(reader.set_string("a", "new"));
  EXPECT_TRUE(reader.set_int("C", -12));
  // New keys go to their sorted place: "a" ahead of "b", and "C" between "b" and "seedhost.x".
  EXPECT_EQ(reader.entries(), (Entries{{"a", "new"}, {"b", "2"}, {"C", "-12"}, {"seedhost.x", "9"}}));

  struct Refused {
    const char* key;
    const char* value;
  };
  // Refused is whatever would not read back as the same entry. A key "k=x" would be split at its
  // first '=', and a line feed in a value would start a second line that counts as a setting of
  // its own.
  const Refused refused[] = {
      {nullptr, "v"}, {"b", nullptr}, {"k=x", "v"}, {"b", "line\nseedhost.cdn.bind.port=1"},
      {"b", "cr\r"},  {"k\n", "v"},
  };
  for (const Refused& r : refused) EXPECT_FALSE(reader.set_string(r.key, r.value)) << (r.key ? r.key : "null");
  EXPECT_EQ(reader.get_string("b"), "2");
  EXPECT_EQ(reader.entries().size(), 4u);
}

TEST_F(ConfigReaderTest, SaveRoundTripsThroughAReplacedFile) {
  // Mixes blanks, CR LF, a comment and a second '=' so that the saved text shows what is
  // normalised and what is kept.
  std::string path = write("monitor.dat", "  zeta = last \r\nAlpha=1\n#note\nmid=a=b\n");
  ConfigReader reader(path, ConfigReader::console);
  ASSERT_FALSE(reader.entries().empty());
  ASSERT_TRUE(reader.set_string("beta", ""));
  ASSERT_TRUE(reader.save());
  // The saved file is sorted, trimmed and ends its lines with LF, and the "#note" comment is gone.
  // The heading starts with '#', so the next load skips it.
  EXPECT_EQ(read(path), "## DO NOT MODIFY!!\nAlpha=1\nbeta=\nmid=a=b\nzeta=last\n");

  ConfigReader again(path, ConfigReader::console);
  EXPECT_EQ(again.entries(), reader.entries());

  // A given name is for this write only.
  std::string other = (dir_ / "copy.dat").string();
  ASSERT_TRUE(reader.save(other));
  EXPECT_EQ(read(other), read(path));
  EXPECT_EQ(reader.file_name(), path);

  // Directory order is unspecified, so the names are sorted before they are compared.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"copy.dat", "monitor.dat"})) << "no temporary file stays";
}

TEST_F(ConfigReaderTest, FailedSaveLeavesNothingBehind) {
  ConfigReader reader(ConfigReader::console);
  reader.set_string("a", "1");
  EXPECT_FALSE(reader.save()) << "no name";
  // The missing parent folder is not created for the caller.
  EXPECT_FALSE(reader.save((dir_ / "no-such-folder" / "x.dat").string()));
  fs::create_directory(dir_ / "taken");
  EXPECT_FALSE(reader.save((dir_ / "taken").string())) << "cannot replace a folder";
  // The folder made by the test must be the sole entry, so a failed save has to clear away any
  // file it began.
  std::vector<fs::path> left(fs::directory_iterator(dir_), fs::directory_iterator{});
  EXPECT_EQ(left, (std::vector<fs::path>{dir_ / "taken"}));
}

TEST(ConfigListText, SplitAndJoin) {
  struct Case {
    std::string text;
    std::vector<std::string> pieces;
  };
  // Empty pieces are dropped, so "|a||b|" gives a and b, and "||" gives nothing.
  const Case cases[] = {
      {"|a||b|", {"a", "b"}}, {".rm|.rmvb|.wmv", {".rm", ".rmvb", ".wmv"}}, {"", {}}, {"||", {}},
  };
  for (const Case& c : cases) {
    // The vector starts with an element to show that split_string appends and does not clear.
    std::vector<std::string> pieces{"kept"};
    split_string(c.text, "|", pieces);
    std::vector<std::string> expected{"kept"};
    expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
    EXPECT_EQ(pieces, expected) << c.text;
  }
  std::vector<std::string> whole;
  // With an empty separator the text comes back as one piece.
  split_string("a|b", "", whole);
  EXPECT_EQ(whole, (std::vector<std::string>{"a|b"}));

  // Joining keeps empty pieces although splitting drops them: "a||b" would split into a and b
  // only.
  EXPECT_EQ(join_strings({"a", "", "b"}, "|"), "a||b");
  EXPECT_EQ(join_strings({}, "|"), "");
  EXPECT_EQ(join_strings({"x"}, "|"), "x");
}
