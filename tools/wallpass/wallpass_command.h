// wallpass's command line: four fields separated by '/': ignored text, action, rule name,
// program path; blanks trimmed from the last three.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct Wallpass_Command {
  enum class Action { add, remove };
  Action action = Action::add;
  std::string rule;
  std::string program_path;
};

// Nothing when the line holds fewer than three '/'. "A"/"a" adds, "R"/"r" removes, any other
// action text adds. '/' in the path stays '/'.
std::optional<Wallpass_Command> parse_wallpass_command(std::string_view line);

// The rule name reaches commands and file names: 1 to 64 of [A-Za-z0-9_.-] only, not beginning
// with '-' (a firewall tool would read it as an option) and neither "." nor ".." (as the name of
// ufw's profile file they name a folder).
bool valid_rule_name(std::string_view rule);
