// wallpass "<ignored>/<action>/<rule name>/<program path>": run by the installer to open the
// ports of tessera or conveyor in the firewall, or to close them again. The arguments are joined
// by blanks into one line. Exit code 255 for an empty line, 0 otherwise, whatever happens.
#include "platform/logging/log.h"
#include "tools/wallpass/command_runner.h"
#include "tools/wallpass/wallpass.h"

#include <log4cplus/consoleappender.h>
#include <log4cplus/layout.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// ufw's folder of application profiles; the environment can name another one.
std::string ufw_profile_dir() {
  const char* dir = std::getenv("WALLPASS_UFW_PROFILE_DIR");
  return dir != nullptr && *dir != '\0' ? dir : "/etc/ufw/applications.d";
}

void log_to_stderr() {
  kxlog::get("wallpass");
  log4cplus::SharedAppenderPtr appender(new log4cplus::ConsoleAppender(true));
  appender->setLayout(std::make_unique<log4cplus::PatternLayout>("wallpass %-5p %m%n"));
  log4cplus::Logger root = log4cplus::Logger::getRoot();
  root.addAppender(appender);
  root.setLogLevel(log4cplus::INFO_LOG_LEVEL);
}

}  // namespace

int main(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
  log_to_stderr();
  Spawn_Command_Runner runner;
  return run_wallpass(line, runner, ufw_profile_dir());
}
