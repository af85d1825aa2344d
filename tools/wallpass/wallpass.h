// One run of wallpass over its command line: parse, check the rule name, find the program's
// ports, and open or close them in the firewall manager present.
#pragma once

#include "tools/wallpass/command_runner.h"

#include <string>

// -1 for an empty line, 0 in every other case (nothing to do and failures included).
int run_wallpass(const std::string& line, Command_Runner& runner, const std::string& ufw_profile_dir);
