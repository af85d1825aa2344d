// The pure rules of the installer plug-in: the client version's rating, the parameter split, the
// names of the system's processes and the bounded copy into a caller's buffer.
#include "tools/rigger/desktop_client.h"
#include "tools/rigger/program_runner.h"
#include "tools/rigger/system_processes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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

TEST(SystemProcesses, NamesOfTheThreeProgramsInAnyCaseAndUpdaters) {
  for (const char* name : {"conveyor", "TESSERA", "Sentinel", "setupu_", "u_"})
    EXPECT_TRUE(rigger::is_system_program(name)) << name;
  for (const char* name : {"tessera2", "sentinel.sh", "xconveyor", "u_x", "rigger", "lookout", ""})
    EXPECT_FALSE(rigger::is_system_program(name)) << name;
}

TEST(SystemProcesses, ListsThisProcessByItsProgramName) {
  std::vector<std::string> names;
  ASSERT_TRUE(rigger::list_process_names(names));
  EXPECT_NE(std::find(names.begin(), names.end(), "rigger_test"), names.end());
}

TEST(BoundedCopy, CutsToTheBufferWithItsEnd) {
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  rigger::copy_bounded("succeed", buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "succeed");
  rigger::copy_bounded("far too long a text", buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "far too");
}
