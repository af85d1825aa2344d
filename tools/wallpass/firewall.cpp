/*
 * Opens or closes a rule's ports by running the command-line tool of whichever firewall manager is
 * active. apply asks firewalld first and ufw second, and hands the work to the add or remove
 * method of the one that answers. The steps run in order and mostly stop at the first failure,
 * with no undoing of earlier ones. The rule serves as command argument and file name, so it must
 * have been checked before it gets here.
 */
#include "tools/wallpass/firewall.h"

#include "platform/files/atomic_file.h"
#include "platform/logging/log.h"

#include <unistd.h>

#include <algorithm>
#include <sstream>

namespace {

log4cplus::Logger& firewall_logger() {
  static log4cplus::Logger instance = kxlog::get("wallpass");
  return instance;
}

const char* const description = "KorvaneNetWork";

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Zone names of firewall-cmd's answers: the words of the lines that are not indented (the
// active-zone list indents each zone's interfaces and sources below its name).
std::vector<std::string> zone_names(const std::string& answer) {
  std::vector<std::string> zones;
  std::istringstream lines(answer);
  std::string line;
  while (std::getline(lines, line)) {
    // For "home\n  interfaces: eth0" only "home" is kept; a one-line answer such as "block dmz
    // public" gives three zones.
    if (line.empty() || line[0] == ' ' || line[0] == '\t') continue;
    std::istringstream words(line);
    std::string word;
    while (words >> word) zones.push_back(word);
  }
  return zones;
}

// The whole trimmed line must match, so "Status: inactive" is not taken for active.
bool has_active_status(const std::string& answer) {
  std::istringstream lines(answer);
  std::string line;
  while (std::getline(lines, line)) {
    if (trimmed(line) == "Status: active") return true;
  }
  return false;
}

}  // namespace

// The runner is held by reference and must outlive this object.
Firewall::Firewall(Command_Runner& runner, std::string ufw_profile_dir)
    : runner_(runner), ufw_profile_dir_(std::move(ufw_profile_dir)) {}

// argv must not be empty, as the failure message reads its first and last elements.
bool Firewall::ok(const std::vector<std::string>& argv) {
  const Command_Output output = runner_.run(argv);
  if (output.exit_code == 0) return true;
  KX_LOG_DEBUG(firewall_logger(), argv[0] << " " << argv.back() << " failed: " << output.exit_code);
  return false;
}

void Firewall::apply(const Wallpass_Command& command, const std::vector<std::uint16_t>& ports) {
  const bool add = command.action == Wallpass_Command::Action::add;
  const Command_Output firewalld = runner_.run({"firewall-cmd", "--state"});
  // Both the exit code and the word are required; the answer ends in a line break, which trimmed
  // removes before the comparison.
  if (firewalld.exit_code == 0 && trimmed(firewalld.out) == "running") {
    add ? firewalld_add(command.rule, ports) : firewalld_remove(command.rule);
    return;
  }
  const Command_Output ufw = runner_.run({"ufw", "status"});
  if (ufw.exit_code == 0 && has_active_status(ufw.out)) {
    add ? ufw_add(command.rule, ports) : ufw_remove(command.rule);
    return;
  }
  KX_LOG_INFO(firewall_logger(), "no firewall manager is running; nothing to change for " << command.rule);
}

// The --permanent steps change only the stored configuration, and the reload at the end brings it
// into force. A step that fails returns before the reload, so the running firewall keeps its
// rules.
void Firewall::firewalld_add(const std::string& rule, const std::vector<std::uint16_t>& ports) {
  if (!ok({"firewall-cmd", "--permanent", "--new-service=" + rule})) return;
  if (!ok({"firewall-cmd", "--permanent", "--service=" + rule, std::string("--set-description=") + description})) return;
  for (const std::uint16_t port : ports) {
    if (!ok({"firewall-cmd", "--permanent", "--service=" + rule, "--add-port=" + std::to_string(port) + "/tcp"})) return;
  }
  const Command_Output active = runner_.run({"firewall-cmd", "--get-active-zones"});
  std::vector<std::string> zones = active.exit_code == 0 ? zone_names(active.out) : std::vector<std::string>{};
  // With no active zone, or when the question fails, the default zone takes the service instead.
  // If that question fails too, the service is defined but joined to no zone.
  if (zones.empty()) {
    const Command_Output fallback = runner_.run({"firewall-cmd", "--get-default-zone"});
    if (fallback.exit_code == 0) zones = zone_names(fallback.out);
  }
  // The public zone beside another one is left closed, as the public profile is.
  if (zones.size() > 1) zones.erase(std::remove(zones.begin(), zones.end(), "public"), zones.end());
  for (const std::string& zone : zones) {
    if (!ok({"firewall-cmd", "--permanent", "--zone=" + zone, "--add-service=" + rule})) return;
  }
  ok({"firewall-cmd", "--reload"});
}

void Firewall::firewalld_remove(const std::string& rule) {
  // All zones are visited, not just the active ones, because the active set may have changed since
  // the add. They let go of the service before its definition is deleted, so none is left naming a
  // service that is gone.
  const Command_Output all = runner_.run({"firewall-cmd", "--permanent", "--get-zones"});
  if (all.exit_code != 0) return;
  // Zones that never held the service answer with a warning; that is no failure here.
  for (const std::string& zone : zone_names(all.out)) {
    runner_.run({"firewall-cmd", "--permanent", "--zone=" + zone, "--remove-service=" + rule});
  }
  if (!ok({"firewall-cmd", "--permanent", "--delete-service=" + rule})) return;
  ok({"firewall-cmd", "--reload"});
}

void Firewall::ufw_add(const std::string& rule, const std::vector<std::uint16_t>& ports) {
  std::string list;
  // Ports 8081 and 2668 become "8081/tcp|2668/tcp", the list form of a ufw profile.
  for (const std::uint16_t port : ports) list += (list.empty() ? "" : "|") + std::to_string(port) + "/tcp";
  const std::string profile =
      "[" + rule + "]\ntitle=" + rule + "\ndescription=" + description + "\nports=" + list + "\n";
  // The profile has to be in place before "ufw allow", which looks the rule up by its name.
  if (write_file_atomically(ufw_profile_dir_ + "/" + rule, profile) != Atomic_Write_Result::ok) {
    KX_LOG_DEBUG(firewall_logger(), "cannot write the ufw profile " << ufw_profile_dir_ << "/" << rule);
    return;
  }
  ok({"ufw", "allow", rule});
}

void Firewall::ufw_remove(const std::string& rule) {
  // The allow rule goes first, while the profile that its name refers to still exists. If that
  // fails, the file is kept and the removal can be tried again.
  if (!ok({"ufw", "delete", "allow", rule})) return;
  ::unlink((ufw_profile_dir_ + "/" + rule).c_str());
}
