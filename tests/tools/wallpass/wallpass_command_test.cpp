/*
 * Checks the wallpass command from its text to its exit code. The parser and the rule names are
 * tested as plain functions over tables of cases, the runner with real programs, and the built
 * program last, which depends on all of them.
 */
#include "tools/wallpass/command_runner.h"
#include "tools/wallpass/wallpass_command.h"

#include <gtest/gtest.h>

namespace {

using Action = Wallpass_Command::Action;

// Text before the first '/' is ignored, and three '/' are needed, so "x/a/Name" is no command.
// Only r or R removes; any other action, even "remove" or none, adds. The path is all that follows
// the third '/', so "//opt/x" after the rule keeps its own leading '/'.
TEST(WallpassCommand, Fields) {
  struct Case {
    const char* line;
    Action action;
    const char* rule;
    const char* path;
  };
  const Case cases[] = {
      {"/a/Console//opt/x/bin/lookout", Action::add, "Console", "/opt/x/bin/lookout"},
      {" / r / N / p ", Action::remove, "N", "p"},
      {"x/R/Name/C:/x/y", Action::remove, "Name", "C:/x/y"},
      {"//Name/p", Action::add, "Name", "p"},
      {"/remove/Name/p", Action::add, "Name", "p"},
      {"/A/Name/", Action::add, "Name", ""},
  };
  for (const Case& c : cases) {
    const auto command = parse_wallpass_command(c.line);
    ASSERT_TRUE(command) << c.line;
    EXPECT_EQ(command->action, c.action) << c.line;
    EXPECT_EQ(command->rule, c.rule) << c.line;
    EXPECT_EQ(command->program_path, c.path) << c.line;
  }
  EXPECT_FALSE(parse_wallpass_command("x/a/Name"));
  EXPECT_FALSE(parse_wallpass_command(""));
}

// The longest good name has 64 characters and the last bad one 65. Dots are refused only as the
// whole names "." and "..", a '-' only at the front.
TEST(WallpassCommand, RuleNames) {
  for (const char* good : {"Console", "a", "VOD_server-1.2", "a-", "_-x", ".x", "...", "a..b",
                           "0123456789012345678901234567890123456789012345678901234567890123"}) {
    EXPECT_TRUE(valid_rule_name(good)) << good;
  }
  for (const char* bad : {"", "a;b", "a b", "../x", "a/b", "$(x)", "\xe4\xb8\xad", "-", "-h", "--dry-run", "--", "-x.y",
                          ".", "..", "01234567890123456789012345678901234567890123456789012345678901234"}) {
    EXPECT_FALSE(valid_rule_name(bad)) << bad;
  }
}

TEST(SpawnCommandRunner, RunsTheProgramWithoutAShell) {
  Spawn_Command_Runner runner;
  // A shell would split at the ';' and replace $HOME; here both reach echo as they are.
  const Command_Output echo = runner.run({"echo", "a;b", "$HOME"});
  EXPECT_EQ(echo.exit_code, 0);
  EXPECT_EQ(echo.out, "a;b $HOME\n");
  EXPECT_EQ(runner.run({"false"}).exit_code, 1);
  EXPECT_EQ(runner.run({"no-such-program-here"}).exit_code, 127);
}

TEST(WallpassProgram, ExitCodes) {
  const std::string program = std::string(KX_STAGE_DIR) + "/bin/wallpass";
  Spawn_Command_Runner runner;
  // A missing or empty command line ends with 255, which is how -1 appears as an exit status. The
  // lines below end with 0 although none of them opens a port.
  EXPECT_EQ(runner.run({program}).exit_code, 255);
  EXPECT_EQ(runner.run({program, ""}).exit_code, 255);
  EXPECT_EQ(runner.run({program, "x/a/Name"}).exit_code, 0);
  EXPECT_EQ(runner.run({program, "/a/a;b/opt/x/bin/tessera"}).exit_code, 0);
  EXPECT_EQ(runner.run({program, "/a/Console/opt/x/bin/lookout"}).exit_code, 0);
}

}  // namespace
