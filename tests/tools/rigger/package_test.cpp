// The Debian package made from this build: what it holds, and its maintainer scripts run on the
// unpacked tree (the install folder named at the top of each script pointed at it) against a
// registry of the test's own. The scripts run in a PID namespace: prerm waits until no process
// of the system is left, and other tests on this machine run the real services.
#include "rigger_run.h"
#include "service_fixture.h"
#include "tests/support/loopback_sockets.h"
#include "tests/support/wait_for.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

extern char** environ;

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The package, built once per test program run into a folder of its own; without its
// dependency list (dpkg-shlibdeps takes most of the build's time) where a test needs only the
// files and scripts.
struct Built_Package {
  std::string dir;
  std::string deb;
  std::string failure;
};

Built_Package build_package(bool with_dependencies) {
  Built_Package p;
  char tmpl[] = "/tmp/rigger-package-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) {
    p.failure = "mkdtemp failed";
    return p;
  }
  p.dir = tmpl;
  std::vector<std::string> args{"-G", "DEB", "--config", CPACK_CONFIG, "-B", p.dir};
  if (!with_dependencies) args.insert(args.end(), {"-D", "CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF"});
  Rigger_Run cpack = run_program(CPACK_PROGRAM, args);
  for (const auto& entry : fs::directory_iterator(p.dir)) {
    if (entry.path().extension() == ".deb") p.deb = entry.path().string();
  }
  if (p.deb.empty()) p.failure = "cpack made no package:\n" + cpack.out + cpack.err;
  return p;
}

std::map<bool, Built_Package>& packages() {
  static std::map<bool, Built_Package> built;
  return built;
}

const Built_Package& package(bool with_dependencies) {
  auto it = packages().find(with_dependencies);
  if (it == packages().end()) it = packages().emplace(with_dependencies, build_package(with_dependencies)).first;
  return it->second;
}

struct Package_Cleanup : ::testing::Environment {
  void TearDown() override {
    std::error_code ec;
    for (const auto& [_, p] : packages()) {
      if (!p.dir.empty()) fs::remove_all(p.dir, ec);
    }
  }
};
const auto* cleanup = ::testing::AddGlobalTestEnvironment(new Package_Cleanup);

bool tool_present(const char* path) { return ::access(path, X_OK) == 0; }

class Package_Test : public Service_Test {
 protected:
  void SetUp() override {
    Service_Test::SetUp();
    if (!tool_present("/usr/bin/dpkg-deb") || !tool_present("/usr/bin/dpkg-shlibdeps"))
      GTEST_SKIP() << "dpkg-deb and dpkg-shlibdeps are needed (package dpkg-dev)";
  }

  // The package's file; fails the test when it cannot be made.
  std::string deb(bool with_dependencies) {
    const Built_Package& p = package(with_dependencies);
    EXPECT_TRUE(p.failure.empty()) << p.failure;
    return p.deb;
  }

  Run dpkg_deb(const std::string& args) { return run_command("/usr/bin/dpkg-deb " + args); }
};

}  // namespace

TEST_F(Package_Test, HoldsTheProgramsTheLibrariesAndTheBootUnitAndDependsOnTheirLibraries) {
  const std::string file = deb(true);
  ASSERT_FALSE(file.empty());
  Run contents = dpkg_deb("-c " + file);
  ASSERT_EQ(contents.exit_code, 0) << contents.output;
  for (const char* file : {"opt/vodserver/bin/tessera", "opt/vodserver/bin/conveyor", "opt/vodserver/bin/sentinel",
                           "opt/vodserver/bin/svcctl", "opt/vodserver/bin/rigger", "opt/vodserver/bin/librigger.so",
                           "opt/vodserver/bin/relocator", "opt/vodserver/bin/wallpass",
                           "opt/vodserver/bin/libcrashmail.so", "opt/vodserver/conf/seedhost.conf",
                           "opt/vodserver/conf/settings.conf", "opt/vodserver/dat/", "opt/vodserver/log/",
                           "lib/systemd/system/vodserver-services.service"})
    EXPECT_NE(contents.output.find(std::string("./") + file + (std::string(file).back() == '/' ? "" : "\n")),
              std::string::npos)
        << file << " missing in\n" << contents.output;

  Run depends = dpkg_deb("-f " + file + " Depends");
  EXPECT_NE(depends.output.find("libc6"), std::string::npos) << depends.output;
  EXPECT_NE(depends.output.find("libx11-6"), std::string::npos) << depends.output;
  EXPECT_NE(depends.output.find("libsqlite3-0"), std::string::npos) << depends.output;

  const std::string unpacked = dir_ + "/unpacked";
  ASSERT_EQ(dpkg_deb("-x " + file + " " + unpacked).exit_code, 0);
  const std::string unit = read_file(unpacked + "/lib/systemd/system/vodserver-services.service");
  EXPECT_NE(unit.find("ExecStart=/opt/vodserver/bin/svcctl boot\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("WantedBy=multi-user.target"), std::string::npos) << unit;

  ASSERT_EQ(dpkg_deb("-e " + file + " " + dir_ + "/control").exit_code, 0);
  for (const char* script : {"postinst", "prerm", "postrm"}) {
    EXPECT_NE(read_file(dir_ + "/control/" + script).find("\ninstall_dir=/opt/vodserver\n"), std::string::npos) << script;
  }
  EXPECT_NE(read_file(dir_ + "/control/conffiles").find("/opt/vodserver/conf/seedhost.conf\n"), std::string::npos);
}

TEST_F(Package_Test, PostinstRegistersAndStartsTheServicesAndPrermRemovesThemAndTheirProcesses) {
  Run probe = run_command("/usr/bin/unshare --pid --fork --mount-proc true");
  if (probe.exit_code != 0) GTEST_SKIP() << "unshare --pid --fork --mount-proc is not permitted here: " << probe.output;

  const std::string file = deb(false);
  ASSERT_FALSE(file.empty());
  const std::string root = dir_ + "/root";
  const std::string control = dir_ + "/control";
  ASSERT_EQ(dpkg_deb("-x " + file + " " + root).exit_code, 0);
  ASSERT_EQ(dpkg_deb("-e " + file + " " + control).exit_code, 0);
  const std::string tree = root + "/opt/vodserver";
  report_dirs_.push_back(tree + "/log");
  for (const char* script : {"postinst", "prerm", "postrm"}) {
    const std::string path = control + "/" + script;
    write_file(path, std::regex_replace(read_file(path), std::regex("\ninstall_dir=[^\n]*\n"), "\ninstall_dir=" + tree + "\n"));
  }
  // Nothing here may reach the network or the ports of services installed on this machine.
  write_file(tree + "/conf/seedhost.conf", "report.domain=127.0.0.1\nseedhost.monitor.port=" +
                                               std::to_string(kxtest::closed_port()) + "\ntransfer_listener.port=" +
                                               std::to_string(kxtest::closed_port()) + "\n" +
                                               read_file(tree + "/conf/seedhost.conf"));
  write_file(tree + "/conf/adminsvr.conf",
             "admin.monitor=127.0.0.1\nadmin.monitor.port=" + std::to_string(kxtest::closed_port()) + "\n");
  write_file(tree + "/conf/settings.conf", "[P2P_Server]\nport=#" + std::to_string(kxtest::closed_port()) + "\n");
  ASSERT_EQ(::mkfifo((dir_ + "/go").c_str(), 0600), 0);
  fs::create_directories(dir_ + "/no-path");

  // In the namespace: postinst, then (when the test says so) prerm, then the processes left.
  const std::string script =
      "d=$1; /bin/sh \"$d/control/postinst\" configure > \"$d/postinst.out\" 2>&1; echo $? > \"$d/installed\"; "
      "read -r _ < \"$d/go\"; "
      "/bin/sh \"$d/control/prerm\" remove > \"$d/prerm.out\" 2>&1; echo $? > \"$d/prerm.exit\"; "
      "for p in /proc/[0-9]*; do [ \"$p\" = /proc/1 ] || { read -r c < \"$p/comm\" && echo \"$c\"; }; done "
      "> \"$d/left\"; echo done > \"$d/removed\"";
  // No firewall tool or systemd on the way: the scripts find nothing on PATH.
  pid_t ns = -1;
  {
    std::vector<std::string> words{"/usr/bin/unshare", "--pid", "--fork", "--mount-proc", "/bin/sh", "-c", script, "sh", dir_};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string v = *e;
      if (v.rfind("PATH=", 0) != 0 && v.rfind("DISPLAY=", 0) != 0) vars.push_back(v);
    }
    vars.push_back("PATH=" + dir_ + "/no-path");
    std::vector<char*> envp;
    for (std::string& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    ASSERT_EQ(::posix_spawn(&ns, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
  }

  ASSERT_TRUE(kxtest::wait_for([&] { return read_file(dir_ + "/installed").ends_with("\n"); }, std::chrono::seconds(240)));
  EXPECT_EQ(read_file(dir_ + "/installed"), "0\n") << read_file(dir_ + "/postinst.out");
  const struct {
    const char* name;
    uint32_t start_type;
  } services[] = {{"QUMAPublishService", 3}, {"VEDEVADerezur", 3}, {"QUMADaemonService", 2}};
  for (const auto& s : services) {
    auto service = svc::open_service(*scm_, s.name);
    ASSERT_TRUE(service) << s.name << ": " << svc::last_error_message() << "\n" << read_file(dir_ + "/postinst.out");
    svc::Service_Config config;
    ASSERT_TRUE(svc::query_service_config(*service, config));
    EXPECT_EQ(config.start_type, s.start_type) << s.name;
    EXPECT_EQ(config.program, tree + "/bin/" + (s.start_type == 2 ? "sentinel" : s.name[0] == 'Q' ? "tessera" : "conveyor"));
    // The daemon service starts the other two.
    wait_for(*service, [](const svc::Service_Status& st) { return st.current_state == svc::SERVICE_RUNNING; });
  }
  EXPECT_TRUE(fs::exists(tree + "/dat/allfiles_snapshot")) << read_file(dir_ + "/postinst.out");

  { std::ofstream(dir_ + "/go") << "remove\n"; }
  ASSERT_TRUE(kxtest::wait_for([&] { return read_file(dir_ + "/removed") == "done\n"; }, std::chrono::seconds(240)));
  EXPECT_EQ(read_file(dir_ + "/prerm.exit"), "0\n") << read_file(dir_ + "/prerm.out");
  EXPECT_EQ(read_file(dir_ + "/left"), "") << read_file(dir_ + "/prerm.out");
  std::vector<std::string> names;
  ASSERT_TRUE(svc::enum_services(*scm_, names));
  EXPECT_TRUE(names.empty()) << names.front();
  int status = 0;
  ::waitpid(ns, &status, 0);

  // Purge takes what the programs wrote and leaves nothing of the tree that dpkg had not removed.
  ASSERT_EQ(run_command("sh " + control + "/postrm purge").exit_code, 0);
  EXPECT_FALSE(fs::exists(tree + "/dat"));
  EXPECT_FALSE(fs::exists(tree + "/log"));
  EXPECT_TRUE(fs::exists(tree + "/bin/tessera"));
}
