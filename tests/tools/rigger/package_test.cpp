// The Debian package made from this build: what it holds, and dpkg installing it into a root of
// the test's own, its maintainer scripts using a service registry of the test's own. They run in
// a PID namespace: prerm waits until no process of the system is left, and other tests on this
// machine run the real services.
#include "rigger_run.h"
#include "service_fixture.h"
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
                           "opt/vodserver/bin/svcctl", "opt/vodserver/bin/rigger", "opt/vodserver/bin/lookout",
                           "opt/vodserver/bin/ico/lookout.ico", "opt/vodserver/bin/librigger.so",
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
  for (const char* line : {"ExecStart=/opt/vodserver/bin/svcctl supervise\n", "Restart=on-failure\n", "KillMode=process\n"})
    EXPECT_NE(unit.find(line), std::string::npos) << line << unit;
  EXPECT_NE(unit.find("WantedBy=multi-user.target"), std::string::npos) << unit;

  ASSERT_EQ(dpkg_deb("-e " + file + " " + dir_ + "/control").exit_code, 0);
  for (const char* script : {"postinst", "prerm", "postrm"}) {
    EXPECT_NE(read_file(dir_ + "/control/" + script).find("\ninstall_dir=\"${DPKG_ROOT:-}/opt/vodserver\"\n"),
              std::string::npos)
        << script;
  }
  EXPECT_NE(read_file(dir_ + "/control/conffiles").find("/opt/vodserver/conf/seedhost.conf\n"), std::string::npos);
}

// dpkg itself installs the package into a root of the test's own, running the maintainer scripts
// outside it (they prefix their paths with the root dpkg names), in namespaces of their own: the
// scan for the system's processes sees only theirs, and the services' ports are not this
// machine's.
TEST_F(Package_Test, DpkgInstallsUpgradesRemovesAndPurgesThePackageThroughItsScripts) {
  Run probe = run_command("/usr/bin/unshare --pid --fork --mount-proc --net /usr/sbin/ip link set lo up");
  if (probe.exit_code != 0) GTEST_SKIP() << "new PID and network namespaces are not permitted here: " << probe.output;

  const std::string file = deb(false);
  ASSERT_FALSE(file.empty());
  const std::string root = dir_ + "/root";
  const std::string tree = root + "/opt/vodserver";
  report_dirs_.push_back(tree + "/log");
  fs::create_directories(root + "/var/lib/dpkg/info");
  fs::create_directories(root + "/var/lib/dpkg/updates");
  write_file(root + "/var/lib/dpkg/status", "");
  // dpkg's own helpers, and no firewall tool or systemd: the scripts call the rest by path.
  fs::create_directories(dir_ + "/tools");
  for (const char* tool : {"/usr/bin/sh", "/usr/bin/rm", "/usr/bin/tar", "/usr/bin/diff", "/usr/bin/dpkg-deb",
                           "/usr/bin/dpkg-split", "/usr/sbin/ldconfig", "/usr/sbin/start-stop-daemon"}) {
    fs::create_symlink(tool, dir_ + "/tools/" + fs::path(tool).filename().string());
  }
  ASSERT_EQ(::mkfifo((dir_ + "/go").c_str(), 0600), 0);
  // Once the script waits for it (a pipe without a reader takes no writer).
  const auto go_on = [&] {
    return kxtest::wait_for(
        [&] {
          const int fd = ::open((dir_ + "/go").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
          if (fd < 0) return false;
          const bool written = ::write(fd, "go\n", 3) == 3;
          ::close(fd);
          return written;
        },
        std::chrono::seconds(240));
  };

  // Each step leaves its output in <step>.out and its exit code in <step>.exit; between the
  // steps the test looks and says when to go on.
  const std::string script =
      "d=$1; deb=$2; "
      "step() { s=$1; shift; /usr/bin/dpkg --root=\"$d/root\" --log=\"$d/dpkg.log\" --force-script-chrootless "
      "\"$@\" > \"$d/$s.out\" 2>&1; echo $? > \"$d/$s.exit\"; }; "
      "/usr/sbin/ip link set lo up; "
      "step install --force-depends -i \"$deb\"; read -r _ < \"$d/go\"; "
      "step upgrade --force-depends -i \"$deb\"; read -r _ < \"$d/go\"; "
      "step remove -r vodserver; "
      "for p in /proc/[0-9]*; do [ \"$p\" = /proc/1 ] || { read -r c < \"$p/comm\" && echo \"$c\"; }; done "
      "> \"$d/left\"; "
      "step purge -P vodserver";
  pid_t ns = -1;
  {
    std::vector<std::string> words{"/usr/bin/unshare", "--pid", "--fork", "--kill-child", "--mount-proc", "--net",
                                   "/bin/sh", "-c", script, "sh", dir_, file};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string v = *e;
      if (v.rfind("PATH=", 0) != 0 && v.rfind("DISPLAY=", 0) != 0) vars.push_back(v);
    }
    vars.push_back("PATH=" + dir_ + "/tools");
    std::vector<char*> envp;
    for (std::string& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    ASSERT_EQ(::posix_spawn(&ns, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
  }
  const auto finished = [&](const std::string& step) {
    return kxtest::wait_for([&] { return read_file(dir_ + "/" + step + ".exit").ends_with("\n"); },
                            std::chrono::seconds(240));
  };
  const struct {
    const char* name;
    uint32_t start_type;
    const char* program;
  } services[] = {{"QUMAPublishService", 3, "tessera"}, {"VEDEVADerezur", 3, "conveyor"}, {"QUMADaemonService", 2, "sentinel"}};
  // Registered with the programs of the root, and running: the daemon service starts the other two.
  const auto expect_running = [&](const std::string& step) {
    for (const auto& s : services) {
      auto service = svc::open_service(*scm_, s.name);
      ASSERT_TRUE(service) << s.name << ": " << svc::last_error_message() << "\n" << read_file(dir_ + "/" + step + ".out");
      svc::Service_Config config;
      ASSERT_TRUE(svc::query_service_config(*service, config));
      EXPECT_EQ(config.start_type, s.start_type) << s.name;
      EXPECT_EQ(config.program, tree + "/bin/" + s.program);
      wait_for(*service, [](const svc::Service_Status& st) { return st.current_state == svc::SERVICE_RUNNING; });
    }
  };

  ASSERT_TRUE(finished("install"));
  ASSERT_EQ(read_file(dir_ + "/install.exit"), "0\n") << read_file(dir_ + "/install.out");
  ASSERT_NO_FATAL_FAILURE(expect_running("install"));
  EXPECT_TRUE(fs::exists(tree + "/dat/allfiles_snapshot")) << read_file(dir_ + "/install.out");

  // The upgrade stops the services and starts them again; the operator's settings stay.
  write_file(tree + "/conf/seedhost.conf", read_file(tree + "/conf/seedhost.conf") + "# the operator's\n");
  ASSERT_TRUE(go_on());
  ASSERT_TRUE(finished("upgrade"));
  ASSERT_EQ(read_file(dir_ + "/upgrade.exit"), "0\n") << read_file(dir_ + "/upgrade.out");
  ASSERT_NO_FATAL_FAILURE(expect_running("upgrade"));
  EXPECT_TRUE(read_file(tree + "/conf/seedhost.conf").ends_with("\n# the operator's\n"));

  ASSERT_TRUE(go_on());
  ASSERT_TRUE(finished("purge"));
  EXPECT_EQ(read_file(dir_ + "/remove.exit"), "0\n") << read_file(dir_ + "/remove.out");
  EXPECT_EQ(read_file(dir_ + "/left"), "") << read_file(dir_ + "/remove.out");
  std::vector<std::string> names;
  ASSERT_TRUE(svc::enum_services(*scm_, names));
  EXPECT_TRUE(names.empty()) << names.front();
  // Purge takes what the programs wrote as well as the settings: nothing of the tree is left.
  EXPECT_EQ(read_file(dir_ + "/purge.exit"), "0\n") << read_file(dir_ + "/purge.out");
  EXPECT_FALSE(fs::exists(root + "/opt")) << read_file(dir_ + "/purge.out");
  int status = 0;
  ::waitpid(ns, &status, 0);
}
