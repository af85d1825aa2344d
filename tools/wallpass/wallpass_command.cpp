/*
 * Splits the command line at its first three slashes into action, rule and program path, and
 * checks rule names. Parsing accepts any rule text, so valid_rule_name has to be called separately
 * before the rule is used.
 */
#include "tools/wallpass/wallpass_command.h"

namespace {

std::string trimmed(std::string_view text) {
  const std::string_view blanks = " \t";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

}  // namespace

std::optional<Wallpass_Command> parse_wallpass_command(std::string_view line) {
  const auto first = line.find('/');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = line.find('/', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  // Later slashes belong to the path: "a/R/web//opt/kx/bin/tessera" gives action "R", rule "web"
  // and path "/opt/kx/bin/tessera".
  const auto third = line.find('/', second + 1);
  if (third == std::string_view::npos) return std::nullopt;

  Wallpass_Command command;
  const std::string action = trimmed(line.substr(first + 1, second - first - 1));
  // Anything but R or r means add, an empty action included.
  command.action = action == "R" || action == "r" ? Wallpass_Command::Action::remove : Wallpass_Command::Action::add;
  command.rule = trimmed(line.substr(second + 1, third - second - 1));
  command.program_path = trimmed(line.substr(third + 1));
  return command;
}

bool valid_rule_name(std::string_view rule) {
  // A leading '-' could be read as an option by the firewall tools, and "." and ".." name folders.
  // With '/' refused below, the rule stays a single file name.
  if (rule.empty() || rule.size() > 64 || rule.front() == '-' || rule == "." || rule == "..") return false;
  for (const char c : rule) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}
