/*
 * Takes one command line through parsing, the name check and the port lookup to the firewall,
 * leaving early at the first stage that has nothing to pass on.
 */
#include "tools/wallpass/wallpass.h"

#include "platform/logging/log.h"
#include "tools/wallpass/firewall.h"
#include "tools/wallpass/service_ports.h"
#include "tools/wallpass/wallpass_command.h"

int run_wallpass(const std::string& line, Command_Runner& runner, const std::string& ufw_profile_dir) {
  if (line.empty()) return -1;
  const log4cplus::Logger logger = kxlog::get("wallpass");
  const auto command = parse_wallpass_command(line);
  if (!command) return 0;
  // This check must precede apply, where the rule becomes a file name and a command argument.
  if (!valid_rule_name(command->rule)) {
    KX_LOG_WARN(logger, "rule name refused (1 to 64 of A-Z a-z 0-9 _ . -, not beginning with '-', not . or ..): " << command->rule);
    return 0;
  }
  const std::vector<std::uint16_t> ports = service_ports(command->program_path);
  // A remove passes here too, so it also needs a program path that yields at least one port.
  if (ports.empty()) {
    KX_LOG_INFO(logger, "no port to open for " << command->program_path);
    return 0;
  }
  Firewall(runner, ufw_profile_dir).apply(*command, ports);
  return 0;
}
