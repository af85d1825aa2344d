// The console program in an install tree of its own, on Qt's offscreen platform: one instance,
// start without the crash reporter, and the orderly end on a termination signal.
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A started copy of the console; killed if the test leaves it running.
class Console_Process {
 public:
  Console_Process(const fs::path& program, const std::vector<std::string>& environment) {
    std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
    std::vector<char*> envp;
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
  }
  ~Console_Process() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // The exit status, or -1 when it does not end in time (it is then killed).
  int wait_exit(std::chrono::seconds timeout = std::chrono::seconds(60)) {
    int status = 0;
    bool ended = kxtest::wait_for([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, timeout);
    if (!ended) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void signal(int number) { ::kill(pid_, number); }

 private:
  pid_t pid_ = -1;
};

class Lookout_Program : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tree_.path();
    for (const char* sub : {"bin", "conf", "dat", "log", "run", "svc"}) fs::create_directories(root_ / sub);
    fs::permissions(root_ / "run", fs::perms::owner_all);  // a runtime folder is the user's alone
    fs::copy_file(LOOKOUT_PROGRAM, root_ / "bin/lookout");
    fs::copy_file(fs::path(KX_STAGE_DIR) / "conf/log4c_monitor.properties", root_ / "conf/log4c_monitor.properties");
    // No libcrashmail.so: the console starts without crash capture.
    environment_ = {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + (root_ / "run").string(),
                    "SVCCTL_ROOT=" + (root_ / "svc").string(), "HOME=" + root_.string(), "PATH=/usr/bin:/bin"};
  }

  std::string log() const { return read_file(root_ / "log/monitor.log"); }
  bool logged(const std::string& text) const {
    return kxtest::wait_for([&] { return log().find(text) != std::string::npos; });
  }
  fs::path socket_path() const { return root_ / "run/QUMA Monitor {CD2C3C5B-60FC-4a58-B049-0B0CD632268F}.sock"; }

  kxtest::Temp_Dir tree_{"kx-lookout"};
  fs::path root_;
  std::vector<std::string> environment_;
};

TEST_F(Lookout_Program, SecondCopyHandsOverAndExitsZeroAndTheFirstEndsInOrderOnSigterm) {
  Console_Process first(root_ / "bin/lookout", environment_);
  ASSERT_TRUE(logged("qumaPath=" + root_.string() + "/, binPath=" + root_.string() + "/bin/, exportFile=" +
                     root_.string() + "/url_list.txt"))
      << log();

  Console_Process second(root_ / "bin/lookout", environment_);
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_TRUE(logged("global - activate")) << log();
  // The second copy wrote nothing: one start line only.
  const std::string text = log();
  EXPECT_EQ(text.find("qumaPath="), text.rfind("qumaPath="));

  first.signal(SIGTERM);
  EXPECT_EQ(first.wait_exit(), 0);
  // The shutdown saved the first-run defaults.
  const std::string settings = read_file(root_ / "dat/monitor.dat");
  EXPECT_NE(settings.find("seedhost.authdomain.config.0.domain=default"), std::string::npos) << settings;
  EXPECT_NE(settings.find("seedhost.ipfilter.config.0.endip=default"), std::string::npos) << settings;
  EXPECT_FALSE(fs::exists(socket_path()));
}

TEST_F(Lookout_Program, SocketLeftByACopyThatDiedIsReplaced) {
  // A socket file nobody listens on, as a killed copy leaves it.
  int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path().c_str());
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(stale);
  ASSERT_TRUE(fs::exists(socket_path()));

  Console_Process first(root_ / "bin/lookout", environment_);
  ASSERT_TRUE(logged("qumaPath=")) << log();
  Console_Process second(root_ / "bin/lookout", environment_);
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_TRUE(logged("global - activate")) << log();
  first.signal(SIGTERM);
  EXPECT_EQ(first.wait_exit(), 0);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// With the crash reporter beside it, the console's crash leaves the report under its own title
// and version, and the process dies by its signal.
TEST_F(Lookout_Program, CrashReporterBesideTheProgramReportsTheConsolesCrash) {
  fs::copy_file(CRASHMAIL_LIBRARY, root_ / "bin/libcrashmail.so");
  Console_Process console(root_ / "bin/lookout", environment_);
  ASSERT_TRUE(logged("qumaPath=")) << log();
  console.signal(SIGSEGV);
  EXPECT_EQ(console.wait_exit(), 128 + SIGSEGV);
  const std::string info = read_file(root_ / "bin/CrashMail.ini");
  EXPECT_NE(info.find("AppName=TovrinQUMA服务器 0.87Beta"), std::string::npos) << info;
  EXPECT_NE(info.find("AppVersion=" KX_PROGRAM_VERSION), std::string::npos) << info;
  EXPECT_TRUE(fs::exists(root_ / "bin/BugDetail.dat"));
}
#endif

}  // namespace
