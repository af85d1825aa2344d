// The Debian package made from this build: what it holds, and dpkg installing it into a root of
// the test's own, its maintainer scripts using a service registry of the test's own, while
// another copy of the services runs from another tree on this machine (as other tests and other
// installs run them).
#include "rigger_run.h"
#include "service_fixture.h"
#include "tests/support/wait_for.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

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

  // The crash settings are the operator's, never replaced by an upgrade: the library writes them.
  EXPECT_EQ(contents.output.find("CrashMail.ini"), std::string::npos) << contents.output;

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
  for (const char* script : {"preinst", "postinst", "prerm", "postrm"}) {
    EXPECT_NE(read_file(dir_ + "/control/" + script).find("\ninstall_dir=\"${DPKG_ROOT:-}/opt/vodserver\"\n"),
              std::string::npos)
        << script;
  }
  EXPECT_NE(read_file(dir_ + "/control/conffiles").find("/opt/vodserver/conf/seedhost.conf\n"), std::string::npos);
}

namespace {

// Runs the script with sh in a network namespace of its own (the services' fixed ports are then
// not this machine's), with the arguments and the environment's changes ("NAME=value"); its
// output goes to the file. Processes it leaves behind are adopted by the test (Service_Test).
pid_t spawn_in_own_network(const std::string& script, const std::vector<std::string>& args,
                           const std::vector<std::string>& env_changes, const std::string& output) {
  std::vector<std::string> words{"--fork", "--kill-child", "--net", "/bin/sh", "-c", script, "sh"};
  words.insert(words.end(), args.begin(), args.end());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const pid_t pid = spawn_program("/usr/bin/unshare", words, env_changes, actions);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_GT(pid, 0) << "unshare could not be started";
  return pid;
}

// The processes whose program file lies below the folder: program name by pid.
std::map<pid_t, std::string> programs_below(const std::string& folder) {
  std::map<pid_t, std::string> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    const std::string exe = fs::read_symlink(entry.path() / "exe", ec).string();
    if (!ec && exe.rfind(folder + "/", 0) == 0) found[std::stoi(pid)] = fs::path(exe).filename().string();
  }
  return found;
}

std::vector<std::string> names_of(const std::map<pid_t, std::string>& programs) {
  std::vector<std::string> names;
  for (const auto& [_, name] : programs) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// dpkg itself installs the package into a root of the test's own, running the maintainer scripts
// outside it (they prefix their paths with the root dpkg names): first a package as they were
// before, which shipped the console's crash settings, then this one twice over, then it removes
// and purges it. Meanwhile a second tree's sentinel, conveyor and tessera run on the machine:
// prerm's wait for the installed tree's programs must not wait for them.
TEST_F(Package_Test, DpkgInstallsUpgradesRemovesAndPurgesThePackageWhileAnotherCopyRuns) {
  Run probe = run_command("/usr/bin/unshare --net /usr/sbin/ip link set lo up");
  if (probe.exit_code != 0) GTEST_SKIP() << "new network namespaces are not permitted here: " << probe.output;

  const std::string file = deb(false);
  ASSERT_FALSE(file.empty());
  // The package as it was before: the same, with bin/CrashMail.ini among its files.
  const std::string old_file = dir_ + "/vodserver-old.deb";
  ASSERT_EQ(dpkg_deb("-R " + file + " " + dir_ + "/old").exit_code, 0);
  write_file(dir_ + "/old/opt/vodserver/bin/CrashMail.ini", "[Setting]\nCatchBug=1\nLog=0\nShowMode=\nReportUrl=\n");
  Run rebuilt = dpkg_deb("-b " + dir_ + "/old " + old_file);
  ASSERT_EQ(rebuilt.exit_code, 0) << rebuilt.output;

  // The other copy: the package's tree unpacked elsewhere, its services in a registry of their
  // own, sentinel started (it starts the other two), with a small block cache.
  const std::string other = dir_ + "/other/opt/vodserver";
  ASSERT_EQ(dpkg_deb("-x " + file + " " + dir_ + "/other").exit_code, 0);
  report_dirs_.push_back(other + "/log");
  {
    std::string settings = read_file(other + "/conf/settings.conf");
    const std::string count = "\"block_count\"=dword:00001f40";
    ASSERT_NE(settings.find(count), std::string::npos);
    settings.replace(settings.find(count), count.size(), "\"block_count\"=dword:00000fa0");
    write_file(other + "/conf/settings.conf", settings);
  }
  spawn_in_own_network(
      "/usr/sbin/ip link set lo up; for p in tessera conveyor sentinel; do \"$1/bin/$p\" -i; done; \"$1/bin/sentinel\" -s",
      {other}, {"SVCCTL_ROOT=" + dir_ + "/other-registry"}, dir_ + "/other.out");
  ASSERT_TRUE(kxtest::wait_for([&] {
    return names_of(programs_below(other)) == std::vector<std::string>{"conveyor", "sentinel", "tessera"};
  })) << read_file(dir_ + "/other.out");
  const std::map<pid_t, std::string> other_programs = programs_below(other);

  const std::string root = dir_ + "/root";
  const std::string tree = root + "/opt/vodserver";
  report_dirs_.push_back(tree + "/log");
  fs::create_directories(root + "/var/lib/dpkg/info");
  fs::create_directories(root + "/var/lib/dpkg/updates");
  write_file(root + "/var/lib/dpkg/status", "");
  // dpkg's own helpers, and no firewall tool or systemd: the scripts call the rest by path.
  fs::create_directories(dir_ + "/tools");
  for (const char* tool : {"/usr/bin/sh", "/usr/bin/rm", "/usr/bin/tar", "/usr/bin/diff", "/usr/bin/dpkg-deb",
                           "/usr/bin/dpkg-split", "/usr/sbin/ldconfig", "/usr/sbin/start-stop-daemon", "/usr/bin/cp",
                           "/usr/bin/mv", "/usr/bin/date"}) {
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

  // Each step leaves its output in <step>.out, its length in whole seconds in <step>.seconds and
  // its exit code in <step>.exit; between the steps the test looks and says when to go on.
  const std::string script =
      "d=$1; new=$2; old=$3; "
      "step() { s=$1; shift; t=$(date +%s); /usr/bin/dpkg --root=\"$d/root\" --log=\"$d/dpkg.log\" "
      "--force-script-chrootless \"$@\" > \"$d/$s.out\" 2>&1; r=$?; echo $(( $(date +%s) - t )) > \"$d/$s.seconds\"; "
      "echo $r > \"$d/$s.exit\"; }; "
      "/usr/sbin/ip link set lo up; "
      "step install --force-depends -i \"$old\"; read -r _ < \"$d/go\"; "
      "step upgrade --force-depends -i \"$new\"; read -r _ < \"$d/go\"; "
      "step reinstall --force-depends -i \"$new\"; read -r _ < \"$d/go\"; "
      "step remove -r vodserver; read -r _ < \"$d/go\"; "
      "step purge -P vodserver";
  // The scripts' registry is the test's (SVCCTL_ROOT); their PATH holds only dpkg's helpers.
  spawn_in_own_network(script, {dir_, file, old_file}, {"PATH=" + dir_ + "/tools", "DISPLAY"}, dir_ + "/steps.out");

  const auto finished = [&](const std::string& step) {
    const bool ended = kxtest::wait_for([&] { return read_file(dir_ + "/" + step + ".exit").ends_with("\n"); },
                                        std::chrono::seconds(240));
    EXPECT_TRUE(ended) << step << " did not end";
    EXPECT_EQ(read_file(dir_ + "/" + step + ".exit"), "0\n") << read_file(dir_ + "/" + step + ".out");
    EXPECT_LT(std::stoi("0" + read_file(dir_ + "/" + step + ".seconds")), 120) << step;
    // Every step of the scripts did its work: none was skipped or gave up waiting.
    const std::string out = read_file(dir_ + "/" + step + ".out");
    EXPECT_EQ(out.find("vodserver: could not"), std::string::npos) << out;
    EXPECT_EQ(out.find("not waiting longer"), std::string::npos) << out;
    return ended;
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
  const std::string crash_settings = tree + "/bin/CrashMail.ini";

  ASSERT_TRUE(finished("install"));
  ASSERT_NO_FATAL_FAILURE(expect_running("install"));
  EXPECT_TRUE(fs::exists(tree + "/dat/allfiles_snapshot")) << read_file(dir_ + "/install.out");

  // The upgrades stop the services and start them again; the operator's settings stay, in conf/
  // and in the crash settings that the package before shipped and this one does not.
  write_file(tree + "/conf/seedhost.conf", read_file(tree + "/conf/seedhost.conf") + "# the operator's\n");
  std::string edited = read_file(crash_settings) + "; the operator's\n";
  write_file(crash_settings, edited);
  for (const char* step : {"upgrade", "reinstall"}) {
    ASSERT_TRUE(go_on());
    ASSERT_TRUE(finished(step));
    ASSERT_NO_FATAL_FAILURE(expect_running(step));
    EXPECT_TRUE(read_file(tree + "/conf/seedhost.conf").ends_with("\n# the operator's\n"));
    EXPECT_EQ(read_file(crash_settings), edited) << step;
    EXPECT_FALSE(fs::exists(crash_settings + ".kept")) << step;
    edited += std::string("; kept through the ") + step + "\n";
    write_file(crash_settings, edited);
  }

  // What the programs write into the tree besides logs and data: the crash reports of the
  // console and of a service with their sent copies, the crash settings of a service, a crash
  // log, temporary files that a writer left when it died, and the console's exports.
  const std::vector<std::string> written{"bin/BugDetail.dat", "bin/BugDetail.dat.bak", "bin/tessera.BugDetail.dat",
                                         "bin/tessera.BugDetail.dat.bak", "bin/conveyor.CrashMail.ini",
                                         "bin/CrashMail.log", "bin/CrashMail.ini.crash.tmp", "bin/.kxtmp.4242.Ab12Cd",
                                         "conf/.kxtmp.4242.Ab12Cd", "url_list.txt",
                                         "stat_refer.csv"};
  for (const std::string& name : written) write_file(tree + "/" + name, "x\n");
  // The operator's own files beside the settings, two of them named like a writer's temporary.
  const std::vector<std::string> operators{"conf/OPERATOR-NOTES", "conf/seedhost.conf.backup",
                                           "conf/settings.conf.before"};
  for (const std::string& name : operators) write_file(tree + "/" + name, "the operator's\n");

  // Remove stops every program of the tree and unregisters the services, and keeps the data and
  // the settings.
  ASSERT_TRUE(go_on());
  ASSERT_TRUE(finished("remove"));
  EXPECT_EQ(names_of(programs_below(tree)), std::vector<std::string>{}) << read_file(dir_ + "/remove.out");
  std::vector<std::string> names;
  ASSERT_TRUE(svc::enum_services(*scm_, names));
  EXPECT_TRUE(names.empty()) << names.front();
  EXPECT_EQ(read_file(crash_settings), edited);
  EXPECT_TRUE(fs::exists(tree + "/conf/seedhost.conf"));
  EXPECT_TRUE(fs::exists(tree + "/dat/allfiles_snapshot"));
  EXPECT_TRUE(fs::exists(tree + "/bin/tessera.BugDetail.dat"));

  // Purge takes what the programs wrote as well as the settings; the operator's own files stay,
  // with the folders that hold them, and nothing else of the tree.
  ASSERT_TRUE(go_on());
  ASSERT_TRUE(finished("purge"));
  std::vector<std::string> left;
  if (fs::exists(root + "/opt")) {
    for (const auto& entry : fs::recursive_directory_iterator(root + "/opt")) {
      left.push_back(fs::relative(entry.path(), root).string() + (entry.is_directory() ? "/" : ""));
    }
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"opt/vodserver/", "opt/vodserver/conf/", "opt/vodserver/conf/OPERATOR-NOTES",
                                            "opt/vodserver/conf/seedhost.conf.backup",
                                            "opt/vodserver/conf/settings.conf.before"}))
      << read_file(dir_ + "/purge.out");
  for (const std::string& name : operators) EXPECT_EQ(read_file(tree + "/" + name), "the operator's\n") << name;

  // The other copy ran throughout, untouched.
  EXPECT_EQ(programs_below(other), other_programs);
}
