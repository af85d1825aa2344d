// wallpass against a scripted runner that records every command it is asked to run.
#include "tests/common/conveyor_settings/port_spellings.h"
#include "tests/support/captured_log.h"
#include "tests/support/temp_dir.h"
#include "tools/wallpass/service_ports.h"
#include "tools/wallpass/wallpass.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using Commands = std::vector<std::string>;

// Stands in for the system: it starts nothing, keeps the command lines in the order they came and
// answers from the script. A test clears `ran` between its steps, while the answers stay until
// they are replaced.
class Scripted_Runner : public Command_Runner {
 public:
  // The answer to a command line (its words joined by blanks); unscripted ones succeed silently.
  void answer(const std::string& line, int exit_code, const std::string& out = "") { answers_[line] = {exit_code, out}; }
  Command_Output run(const std::vector<std::string>& argv) override {
    std::string line;
    // Answers are found by the exact joined line, so a command that differs in a single option
    // counts as unscripted.
    for (const std::string& word : argv) line += (line.empty() ? "" : " ") + word;
    ran.push_back(line);
    const auto found = answers_.find(line);
    return found == answers_.end() ? Command_Output{0, ""} : found->second;
  }
  Commands ran;

 private:
  std::map<std::string, Command_Output> answers_;
};

// A file that cannot be opened reads as empty text.
std::string read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class WallpassFirewallTest : public ::testing::Test {
 protected:
  // The folders must exist before write() is used, because an output stream creates files but no
  // folders.
  WallpassFirewallTest() {
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "conf");
    fs::create_directories(root_ / "dat");
    fs::create_directories(ufw_dir_);
  }
  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // the code under test reads it. Earlier content is replaced.
  void write(const std::string& relative, const std::string& text) { std::ofstream(root_ / relative) << text; }
  std::string program(const std::string& name) { return (root_ / "bin" / name).string(); }
  void firewalld() { runner_.answer("firewall-cmd --state", 0, "running\n"); }
  // wallpass asks firewalld first and turns to ufw only when that is not running, so both answers
  // are needed. The first one also replaces what firewalld() scripted.
  void ufw() {
    runner_.answer("firewall-cmd --state", 252, "not running\n");
    runner_.answer("ufw status", 0, "Status: active\n\nTo Action From\n");
  }
  // The profile folder is passed in, so ufw profiles land in the temporary folder and not in the
  // system's.
  int run(const std::string& line) { return run_wallpass(line, runner_, ufw_dir_.string()); }

  // Members are initialised in the order of their declaration, and both paths are built from
  // temp_, so it has to stay first.
  kxtest::Temp_Dir temp_{"wallpass"};
  const fs::path root_ = temp_.path() / "install";
  const fs::path ufw_dir_ = temp_.path() / "applications.d";
  Scripted_Runner runner_;
};

// Without any configuration tessera has 8081 and 2668 and conveyor 8080. tessera's first port is
// the one after the configured bind port: 9000 in monitor.dat gives 9001.
TEST_F(WallpassFirewallTest, PortsComeFromTheInstallTree) {
  EXPECT_EQ(service_ports(program("tessera")), (std::vector<std::uint16_t>{8081, 2668}));
  EXPECT_EQ(service_ports(program("conveyor")), std::vector<std::uint16_t>{8080});
  write("dat/monitor.dat", "seedhost.cdn.bind.port=9000\n");
  write("conf/seedhost.conf", "transfer_listener.port=2700\n");
  // The value is hexadecimal: 00002328 is 9000.
  write("conf/settings.conf", "[P2P_Server]\n\"port\"=dword:00002328\n");
  EXPECT_EQ(service_ports(program("tessera")), (std::vector<std::uint16_t>{9001, 2700}));
  EXPECT_EQ(service_ports(program("conveyor")), std::vector<std::uint16_t>{9000});
  // Only the two exact program names have ports; "tessera.sh" gets none even with all the files in
  // place.
  for (const char* other : {"lookout", "sentinel", "hauler", "tessera.sh"}) EXPECT_TRUE(service_ports(program(other)).empty());
  // The port after 65535 would be 65536, which does not fit 16 bits, so it is left out and only
  // 2700 remains.
  write("dat/monitor.dat", "seedhost.cdn.bind.port=65535\n");
  EXPECT_EQ(service_ports(program("tessera")), (std::vector<std::uint16_t>{2700}));
}

// conveyor's port is taken as conveyor takes it, whatever the case of its section and key.
TEST_F(WallpassFirewallTest, ConveyorsPortSpelledInAnyCase) {
  // Each round overwrites settings.conf, so every spelling is read on its own.
  for (const kxtest::Port_Spelling& c : kxtest::port_spellings) {
    write("conf/settings.conf", c.content);
    EXPECT_EQ(service_ports(program("conveyor")), std::vector<std::uint16_t>{c.port}) << c.what;
  }
}

// Follows a rule through firewalld: adding it with two active zones, adding it with another zone
// active, and removing it.
TEST_F(WallpassFirewallTest, FirewalldServiceInTheActiveZones) {
  write("dat/monitor.dat", "seedhost.cdn.bind.port=9000\n");
  firewalld();
  // Zone names stand at the start of a line and their details are indented. Of the two zones here
  // only the first, home, gets the service.
  runner_.answer("firewall-cmd --get-active-zones", 0, "home\n  interfaces: eth0\npublic\n  interfaces: eth1\n");
  EXPECT_EQ(run("/a/Tessera/" + program("tessera")), 0);
  // The order matters: the service must exist before it can take a description and ports, and
  // permanent changes reach the running firewall only with the reload at the end. 9001 comes from
  // the 9000 written above, 2668 is the default.
  EXPECT_EQ(runner_.ran, (Commands{
                             "firewall-cmd --state",
                             "firewall-cmd --permanent --new-service=Tessera",
                             "firewall-cmd --permanent --service=Tessera --set-description=KorvaneNetWork",
                             "firewall-cmd --permanent --service=Tessera --add-port=9001/tcp",
                             "firewall-cmd --permanent --service=Tessera --add-port=2668/tcp",
                             "firewall-cmd --get-active-zones",
                             "firewall-cmd --permanent --zone=home --add-service=Tessera",
                             "firewall-cmd --reload",
                         }));

  runner_.ran.clear();
  runner_.answer("firewall-cmd --get-active-zones", 0, "public\n  interfaces: eth0\n");
  run("/a/Tessera/" + program("tessera"));
  // Index 6 is the zone command: the state query, the new service, its description, two ports and
  // the zone query come before it.
  EXPECT_EQ(runner_.ran.at(6), "firewall-cmd --permanent --zone=public --add-service=Tessera");

  runner_.ran.clear();
  // Removal asks for all permanent zones and not for the active ones, since the active zone may
  // have changed after the rule was added. The service is taken out of each zone before it is
  // deleted.
  runner_.answer("firewall-cmd --permanent --get-zones", 0, "block home public\n");
  EXPECT_EQ(run("/r/Tessera/" + program("tessera")), 0);
  EXPECT_EQ(runner_.ran, (Commands{
                             "firewall-cmd --state",
                             "firewall-cmd --permanent --get-zones",
                             "firewall-cmd --permanent --zone=block --remove-service=Tessera",
                             "firewall-cmd --permanent --zone=home --remove-service=Tessera",
                             "firewall-cmd --permanent --zone=public --remove-service=Tessera",
                             "firewall-cmd --permanent --delete-service=Tessera",
                             "firewall-cmd --reload",
                         }));
}

// The first command that fails ends the run: no port, zone or reload command follows, and wallpass
// still returns 0.
TEST_F(WallpassFirewallTest, FailingStepEndsQuietly) {
  firewalld();
  runner_.answer("firewall-cmd --permanent --new-service=Tessera", 26, "Error: NAME_CONFLICT\n");
  EXPECT_EQ(run("/a/Tessera/" + program("tessera")), 0);
  EXPECT_EQ(runner_.ran, (Commands{"firewall-cmd --state", "firewall-cmd --permanent --new-service=Tessera"}));
}

// For ufw the ports are not on the command line but in a profile file named after the rule, which
// "ufw allow Conveyor" refers to by name.
TEST_F(WallpassFirewallTest, UfwApplicationProfile) {
  write("conf/settings.conf", "[P2P_Server]\n\"port\"=dword:00002328\n");
  ufw();
  EXPECT_EQ(run("/a/Conveyor/" + program("conveyor")), 0);
  EXPECT_EQ(runner_.ran, (Commands{"firewall-cmd --state", "ufw status", "ufw allow Conveyor"}));
  EXPECT_EQ(read(ufw_dir_ / "Conveyor"), "[Conveyor]\ntitle=Conveyor\ndescription=KorvaneNetWork\nports=9000/tcp\n");

  runner_.ran.clear();
  // Removal with a capital R deletes the rule and then leaves no profile file behind.
  EXPECT_EQ(run("/R/Conveyor/" + program("conveyor")), 0);
  EXPECT_EQ(runner_.ran, (Commands{"firewall-cmd --state", "ufw status", "ufw delete allow Conveyor"}));
  EXPECT_FALSE(fs::exists(ufw_dir_ / "Conveyor"));
}

TEST_F(WallpassFirewallTest, NothingRunsWithoutCause) {
  // 127 is what the runner reports for a program that cannot be found, so this machine has no
  // firewalld, and its ufw is installed but inactive.
  runner_.answer("firewall-cmd --state", 127);
  runner_.answer("ufw status", 0, "Status: inactive\n");
  EXPECT_EQ(run("/a/Tessera/" + program("tessera")), 0);
  EXPECT_EQ(runner_.ran, (Commands{"firewall-cmd --state", "ufw status"}));

  runner_.ran.clear();
  // These lines end before the firewall is even looked for: lookout has no ports, two rule names
  // are refused and one line has too few fields. Only the empty line gives -1. The list is checked
  // once, after all of them.
  EXPECT_EQ(run("/a/Console/" + program("lookout")), 0);
  EXPECT_EQ(run("/a/a;b/" + program("tessera")), 0);
  EXPECT_EQ(run("/a/$(reboot)/" + program("tessera")), 0);
  EXPECT_EQ(run("x/a/Name"), 0);
  EXPECT_EQ(run(""), -1);
  EXPECT_TRUE(runner_.ran.empty());
}

// A name that a firewall tool would read as an option, or that names a folder as a ufw profile,
// is refused with the one warning of every bad name: no tool runs and no profile is written,
// whichever firewall runs.
TEST_F(WallpassFirewallTest, RefusedNamesReachNoFirewallTool) {
  kxtest::Captured_Log log("wallpass");
  for (const bool with_ufw : {false, true}) {
    // ufw() replaces the firewalld answer of the first round, so the same fixture serves both.
    with_ufw ? ufw() : firewalld();
    for (const char* rule : {"-h", "--dry-run", "-", "--", ".", "..", "a;b"}) {
      // Removal is tried as well as adding, because the name would reach the tool's command line
      // in both.
      for (const char* action : {"a", "r"}) {
        const std::string line = std::string("/") + action + "/" + rule + "/" + program("tessera");
        runner_.ran.clear();
        EXPECT_EQ(run(line), 0) << line;
        EXPECT_EQ(runner_.ran, Commands{}) << line;
      }
      const std::string warning = "rule name refused (1 to 64 of A-Z a-z 0-9 _ . -, not beginning with '-', not . or ..): ";
      EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, warning + rule)) << rule;
    }
  }
  // Checked after both rounds, so it covers the names tried while ufw was active.
  EXPECT_TRUE(fs::is_empty(ufw_dir_));
}

}  // namespace
