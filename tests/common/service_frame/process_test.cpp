// The command line: which flags and start type each one gives, and which ones are refused.
#include "common/service_frame/process.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Holds the return value of parse_args next to the Process it worked on, so one call of parse can
// be checked for acceptance as well as for each field.
struct Parsed {
  bool ok;
  Process process{"prog", 3};
};

Parsed parse(const std::string& line, std::uint32_t bare_type = 3) {
  std::vector<std::string> words{"prog"};
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  std::vector<char*> argv;
  // The pointers are taken only once all the words are stored. A later push_back could move the
  // strings and leave earlier pointers dangling.
  for (std::string& w : words) argv.push_back(w.data());
  // Like main's argv, the array ends in a null pointer that argc leaves out: "-i 2" gives argc 3
  // and four pointers.
  argv.push_back(nullptr);
  Parsed parsed{false, Process("prog", bare_type)};
  parsed.ok = parsed.process.parse_args(static_cast<int>(words.size()), argv.data());
  return parsed;
}

}  // namespace

TEST(Process, OptionsGiveFlagsAndStartTypes) {
  struct Case {
    const char* line;
    int install, remove, start, kill, set_startup, debug, start_type;
  } cases[] = {
      {"", 0, 0, 0, 0, 0, 0, 0},
      {"-i", 1, 0, 0, 0, 0, 0, 3},
      {"-i 2", 1, 0, 0, 0, 0, 0, 2},
      {"-i 4", 1, 0, 0, 0, 0, 0, 4},
      {"-i 2 -r", 1, 1, 0, 0, 0, 0, 2},
      {"-r -i", 1, 1, 0, 0, 0, 0, 3},
      {"-s", 0, 0, 1, 0, 0, 0, 0},
      {"-s -k", 0, 0, 1, 1, 0, 0, 0},  // refused later, by the action choice
      {"-t 4", 0, 0, 0, 0, 1, 0, 4},
      {"-d", 0, 0, 0, 0, 0, 1, 0},
      {"word -d", 0, 0, 0, 0, 0, 1, 0},  // words that are no options are passed over
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Parsed p = parse(c.line);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.process.install, c.install);
    EXPECT_EQ(p.process.remove, c.remove);
    EXPECT_EQ(p.process.start, c.start);
    EXPECT_EQ(p.process.kill, c.kill);
    EXPECT_EQ(p.process.set_startup, c.set_startup);
    EXPECT_EQ(p.process.debug, c.debug);
    EXPECT_EQ(p.process.start_type, c.start_type);
  }
  EXPECT_EQ(parse("-i", 2).process.start_type, 2) << "the program chooses what a bare -i installs";
}

TEST(Process, RefusesUnknownOptionsAndStartTypesBelowOne) {
  // "-i -r" is refused although "-r -i" passes, because a word that follows -i has to be a start
  // type. A lone "-t" is refused too, as it has no default like that of a bare -i.
  for (const char* line : {"-z", "-i 0", "-i -1", "-i x", "-i 2x", "-i -r", "-t 0", "-t", "-t y", "-i 99999999999"}) {
    EXPECT_FALSE(parse(line).ok) << line;
  }
}
