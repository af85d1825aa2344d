// The firewall manager of the machine, found when wallpass runs: firewalld when
// "firewall-cmd --state" says running, else ufw when "ufw status" says active, else none.
// Each opens the ports through an object named by the rule (a firewalld service, a ufw
// application profile), so a remove takes away what the add opened though a port changed since.
// A failing step ends the change quietly.
#pragma once

#include "tools/wallpass/command_runner.h"
#include "tools/wallpass/wallpass_command.h"

#include <cstdint>
#include <string>
#include <vector>

class Firewall {
 public:
  // `ufw_profile_dir`: ufw's folder of application profiles (/etc/ufw/applications.d).
  Firewall(Command_Runner& runner, std::string ufw_profile_dir);

  // Opens `ports` (TCP) under the command's rule name, or closes what that name opened.
  void apply(const Wallpass_Command& command, const std::vector<std::uint16_t>& ports);

 private:
  bool ok(const std::vector<std::string>& argv);
  void firewalld_add(const std::string& rule, const std::vector<std::uint16_t>& ports);
  void firewalld_remove(const std::string& rule);
  void ufw_add(const std::string& rule, const std::vector<std::uint16_t>& ports);
  void ufw_remove(const std::string& rule);

  Command_Runner& runner_;
  std::string ufw_profile_dir_;
};
