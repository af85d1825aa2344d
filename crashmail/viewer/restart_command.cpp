/*
 * Turns a parameter string into separate arguments and launches the program detached with them.
 * Quotes are dropped and may open in the middle of a word; an unclosed one runs to the end of the
 * string, and no escape exists for a literal quote.
 */
#include "crashmail/viewer/restart_command.h"

#include <QProcess>
#include <QStringList>

namespace crashmail {

std::vector<std::string> split_parameters(const std::string& parameters) {
  std::vector<std::string> result;
  std::string current;
  bool quoted = false;
  // Tells an empty quoted argument from no argument: a "" b gives three entries, while repeated
  // blanks add none.
  bool any = false;
  for (char c : parameters) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (any) result.push_back(current);
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) result.push_back(current);
  return result;
}

bool start_restart(const std::string& path, const std::string& parameters) {
  if (path.empty()) return false;
  QStringList arguments;
  for (const auto& a : split_parameters(parameters)) arguments << QString::fromStdString(a);
  return QProcess::startDetached(QString::fromStdString(path), arguments);
}

}  // namespace crashmail
