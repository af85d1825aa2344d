// The pure rules of the installer plug-in: the client version's rating, the parameter split, the
// names and trees of the system's processes and the bounded copy into a caller's buffer.
#include "tools/rigger/desktop_client.h"
#include "tools/rigger/program_runner.h"
#include "tools/rigger/system_processes.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

TEST(ClientVersion, RatesAgainstTheNeededVersion) {
  const struct {
    const char* version;
    int rating;
  } cases[] = {
      {"5.6.2.299", 1}, {"5.6.2.300", 2}, {"5.6.2.301", 2}, {"5.7.0.0", 2}, {"6.0.0.0", 2},
      {"4.9.9.999", 1}, {"5.5.99.999", 1}, {"5.6.1.900", 1}, {"5.6", 0},   {"", 0},
      {"5.6.2.", 0},    {"a.b.c.d", 0},    {"5.6.2.300 ", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(rigger::rate_client_version(c.version), c.rating) << c.version;
}

// Quotes only switch off splitting and are dropped from the word, wherever they stand: a"b c"d is
// the single word "ab cd". An empty pair of quotes still makes a word, an empty one, while empty
// text makes none.
TEST(Parameters, SplitAtBlanksWithQuotedWordsWhole) {
  const struct {
    const char* text;
    std::vector<std::string> words;
  } cases[] = {
      {"", {}},
      {"-i", {"-i"}},
      {"  -k   extra ", {"-k", "extra"}},
      {"\"/opt/my tree/dat/allfiles_snapshot\"", {"/opt/my tree/dat/allfiles_snapshot"}},
      {"a\"b c\"d e", {"ab cd", "e"}},
      {"\"\"", {""}},
      {"x\ty", {"x", "y"}},
  };
  for (const auto& c : cases) EXPECT_EQ(rigger::split_parameters(c.text), c.words) << c.text;
}

// The three program names must match whole, so a suffix or a prefix rules a name out. For updaters
// the "u_" has to stand at the end: "setupu_" counts and "u_x" does not.
TEST(SystemProcesses, NamesOfTheThreeProgramsInAnyCaseAndUpdaters) {
  for (const char* name : {"conveyor", "TESSERA", "Sentinel", "setupu_", "u_"})
    EXPECT_TRUE(rigger::is_system_program(name)) << name;
  for (const char* name : {"tessera2", "sentinel.sh", "xconveyor", "u_x", "rigger", "lookout", ""})
    EXPECT_FALSE(rigger::is_system_program(name)) << name;
}

TEST(SystemProcesses, ListsThisProcessWithItsProgramFile) {
  std::vector<rigger::Running_Program> running;
  ASSERT_TRUE(rigger::list_running_programs(running));
  // The test looks for its own process, the one entry whose name and path it can know for sure.
  auto self = std::find_if(running.begin(), running.end(), [](const auto& p) { return p.pid == ::getpid(); });
  ASSERT_NE(self, running.end());
  EXPECT_EQ(self->name, "rigger_test");
  EXPECT_EQ(self->path, std::filesystem::read_symlink("/proc/self/exe").string());
}

// The match ends at a folder boundary: "/opt/vodserver2" shares the leading text but is another
// tree. The folder itself, with or without its final '/', is not inside itself.
TEST(SystemProcesses, InsideATreeMeansBelowItsFolder) {
  EXPECT_TRUE(rigger::is_inside("/opt/vodserver/bin/tessera", "/opt/vodserver"));
  EXPECT_TRUE(rigger::is_inside("/root/opt/vodserver/bin/sentinel", "/root/opt/vodserver"));
  for (const char* other : {"/opt/vodserver2/bin/tessera", "/opt/vodserver", "/opt/vodserver/", "/opt/vod", "",
                            "opt/vodserver/bin/tessera", "/usr/bin/tessera"})
    EXPECT_FALSE(rigger::is_inside(other, "/opt/vodserver")) << other;
}

// The tree of the file that holds the code: here the test program, two folders up.
TEST(SystemProcesses, InstallTreeIsTheParentOfTheProgramsFolder) {
  // A static object has its address in the image of the test program, so the lookup by address
  // must lead to this executable.
  static const char anchor = 0;
  EXPECT_EQ(rigger::install_tree_of(&anchor),
            std::filesystem::canonical("/proc/self/exe").parent_path().parent_path().string());
}

TEST(BoundedCopy, CutsToTheBufferWithItsEnd) {
  char buffer[8];
  // The fill leaves no zero byte in the buffer, so a right comparison shows that copy_bounded
  // wrote the end itself. "succeed" has 7 characters and with its end fills all 8 bytes; the
  // longer text is cut to its first 7.
  std::memset(buffer, 'x', sizeof buffer);
  rigger::copy_bounded("succeed", buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "succeed");
  rigger::copy_bounded("far too long a text", buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "far too");
}
