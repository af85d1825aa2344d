// Closing windows by title on a real X server (Xvfb): the console is the real program; the
// test's own windows stand in for the publish platform and the desktop client's players (and
// for a console that must be left alone), and answer (or ignore) what rigger sends them while
// the rigger command runs.
#include "rigger_run.h"
#include "common/config/config_reader.h"
#include "tools/rigger/desktop_windows.h"
#include "tools/rigger/program_windows.h"
#include "tests/support/loopback_sockets.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

// One Xvfb for the suite, on a display number it picks itself.
class X_Server {
 public:
  bool start(std::string& reason) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "320x240x24", nullptr};
    int rc = ::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
      ::close(fds[0]);
      reason = "Xvfb cannot be started (package xvfb)";
      return false;
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (::poll(&p, 1, 30000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) {
      reason = "Xvfb did not come up";
      return false;
    }
    display_ = ":" + number;
    return true;
  }
  ~X_Server() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

const char* const console_title = "TovrinQUMA服务器 0.87Beta";

// The operator's console, the staged program copied into a tree of the test's own so that it
// takes that tree for its install folder, shown on the test's X server. Its publish service is
// nowhere (connections refused) and its service registry is empty.
class Console {
 public:
  void start(const std::string& display) {
    namespace fs = std::filesystem;
    for (const char* sub : {"bin", "conf", "dat", "stat", "run", "registry"}) fs::create_directories(tree_.path() / sub);
    ::chmod(tree_.file("run").c_str(), 0700);
    std::error_code ec;
    fs::create_hard_link(LOOKOUT_PROGRAM, tree_.file("bin/lookout"), ec);
    if (ec) {
      ASSERT_TRUE(fs::copy_file(LOOKOUT_PROGRAM, tree_.file("bin/lookout"), ec)) << ec.message();
    }
    std::ofstream(tree_.file("conf/seedhost.conf")) << "seedhost.monitor.port=" << refused_.port << "\n";
    std::ofstream(tree_.file("dat/monitor.dat")) << "seedhost.cdn.bind.ip=203.0.113.7\n";
    // What the D-Bus library keeps for the process's life is no leak of the console's (sanitizer
    // builds check for leaks at exit).
    std::ofstream(tree_.file("leaks.supp")) << "leak:libdbus-1.so\n";

    // XDG_RUNTIME_DIR holds its single-instance lock: consoles of other tests are other instances.
    std::vector<std::string> env =
        environment({"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR=" + tree_.file("run"),
                     "SVCCTL_ROOT=" + tree_.file("registry"), "LSAN_OPTIONS=suppressions=" + tree_.file("leaks.supp")});
    std::vector<char*> envp;
    for (std::string& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string program = tree_.file("bin/lookout");
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, tree_.file("console.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(rc, 0) << "cannot start " << program;
  }

  ~Console() {
    if (pid_ > 0 && !ended()) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  bool ended() {
    if (!ended_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
    return ended_;
  }
  // The exit status; -1 when a signal ended it.
  int exit_code() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }

  // A setting as dat/monitor.dat holds it now; "" when it has none.
  std::string saved(const std::string& key) const {
    return ConfigReader(tree_.file("dat/monitor.dat"), ConfigReader::console).get_string(key, "");
  }
  // What it printed, for failure messages.
  std::string output() const {
    std::ifstream in(tree_.file("console.out"));
    return "console output:\n" + std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  kxtest::Temp_Dir tree_{"rigger-console"};
  kxtest::Closed_Port refused_;
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
};

struct Window_Log {
  int close_requests = 0;
  std::vector<std::vector<long>> messages;  // private messages: number, wparam, lparam
  bool closed = false;
};

class Desktop_Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<X_Server>();
    if (!server_->start(reason_)) server_.reset();
  }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    if (!server_) GTEST_SKIP() << reason_;
    display_ = XOpenDisplay(server_->display().c_str());
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  // A mapped window with the title; `utf8_title` false sets only the plain WM_NAME. honour_close
  // false: the window stays when asked to close.
  Window open_window(const std::string& title, bool honour_close, Window parent = 0, bool utf8_title = true) {
    Window w = XCreateSimpleWindow(display_, parent != 0 ? parent : DefaultRootWindow(display_), 0, 0, 50, 50, 0, 0, 0);
    if (utf8_title) {
      XChangeProperty(display_, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    } else {
      XStoreName(display_, w, title.c_str());
    }
    Atom delete_window = atom("WM_DELETE_WINDOW");
    XSetWMProtocols(display_, w, &delete_window, 1);
    XMapWindow(display_, w);
    XSync(display_, False);
    honour_[w] = honour_close;
    return w;
  }

  // Runs rigger while answering what reaches the test's windows.
  Rigger_Run run_with_windows(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    std::vector<std::string> full_env = env;
    full_env.push_back("DISPLAY=" + server_->display());
    auto running = std::async(std::launch::async, [=] { return run_rigger(args, full_env); });
    while (running.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) pump();
    pump();
    return running.get();
  }

  void pump() {
    while (XPending(display_) > 0) {
      XEvent e;
      XNextEvent(display_, &e);
      if (e.type != ClientMessage) continue;
      Window_Log& log = logs_[e.xclient.window];
      if (e.xclient.message_type == atom("WM_PROTOCOLS") &&
          static_cast<Atom>(e.xclient.data.l[0]) == atom("WM_DELETE_WINDOW")) {
        ++log.close_requests;
        if (honour_[e.xclient.window] && !log.closed) {
          XDestroyWindow(display_, e.xclient.window);
          XSync(display_, False);
          log.closed = true;
        }
      } else if (e.xclient.message_type == atom(rigger::private_message_type)) {
        log.messages.push_back({e.xclient.data.l[0], e.xclient.data.l[1], e.xclient.data.l[2]});
      }
    }
  }

  Atom atom(const char* name) { return XInternAtom(display_, name, False); }

  // A shown top-level window of another client with the title; 0 when there is none yet. Its
  // windows may go while they are looked at: the errors that gives are ignored.
  Window mapped_window(const std::string& title) {
    auto* previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Window found = 0;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) != 0) {
      for (unsigned i = 0; i < count && found == 0; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display_, children[i], &attributes) == 0 || attributes.map_state != IsViewable) continue;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* name = nullptr;
        if (XGetWindowProperty(display_, children[i], atom("_NET_WM_NAME"), 0, 1024, False, atom("UTF8_STRING"), &type,
                               &format, &items, &left, &name) == Success &&
            name != nullptr) {
          if (std::string(reinterpret_cast<char*>(name), items) == title) found = children[i];
          XFree(name);
        }
      }
      if (children != nullptr) XFree(children);
    }
    XSync(display_, False);
    XSetErrorHandler(previous);
    return found;
  }

  static std::unique_ptr<X_Server> server_;
  static std::string reason_;
  Display* display_ = nullptr;
  std::map<Window, bool> honour_;
  std::map<Window, Window_Log> logs_;
};

std::unique_ptr<X_Server> Desktop_Test::server_;
std::string Desktop_Test::reason_;

const std::string upgrade_message =
    "安装: 我们检测到当前HalvexMurrel-超线程网格点播发布平台程序正在运行，升级时必需退出,"
    "请退出HalvexMurrel-超线程网格点播发布平台程序，点确定以便继续升级错误码: 0\n";
const std::string removal_message =
    "卸载: 我们检测到当前HalvexMurrel程序正在运行，卸载时必须退出,请退出后按确定以便继续卸载错误码: 0\n";

}  // namespace

TEST_F(Desktop_Test, UpgradeClosesEveryPublishPlatformWindowAndTellsOncePerWindow) {
  Window plain = open_window("HalvexMurrel1.5", true, 0, false);
  Window p2sp = open_window("HalvexMurrel-P2SP点播发布平台", true);
  Window console = open_window("TovrinQUMA服务器 0.87Beta", true);
  Rigger_Run run = run_with_windows({"Quitseedhostm"});
  EXPECT_EQ(run.out, "0\n");
  EXPECT_EQ(run.err, upgrade_message + upgrade_message);
  EXPECT_TRUE(logs_[plain].closed);
  EXPECT_TRUE(logs_[p2sp].closed);
  // The upgrade leaves the console running.
  EXPECT_EQ(logs_[console].close_requests, 0);
}

TEST_F(Desktop_Test, AWindowThatIgnoresTheCloseIsGivenUpAfterFiftyRequests) {
  Window stubborn = open_window("HalvexMurrel-超线程网格点播发布平台", false);
  Rigger_Run run = run_with_windows({"Quitseedhostm"});
  EXPECT_EQ(run.out, "0\n");
  EXPECT_EQ(run.err, upgrade_message + "rigger WARN  window \"HalvexMurrel-超线程网格点播发布平台\" still open after 50 "
                                       "requests to close; going on\n");
  EXPECT_EQ(logs_[stubborn].close_requests, rigger::close_rounds);
}

// The console itself, in a tree of the test's own: it keeps its settings in that tree's
// dat/monitor.dat and writes its first-run defaults there only as it shuts down, so they are on
// disk only when the close ran the orderly end.
TEST_F(Desktop_Test, RemovalClosesThePlatformAndThenTheRunningConsoleWhichSavesItsSettings) {
  Console console;
  ASSERT_NO_FATAL_FAILURE(console.start(server_->display()));
  ASSERT_TRUE(kxtest::wait_for([&] { return mapped_window(console_title) != 0 || console.ended(); }))
      << console.output();
  ASSERT_FALSE(console.ended()) << console.output();
  EXPECT_EQ(console.saved("seedhost.authdomain.config.count"), "") << "saved before the close";

  Window platform = open_window("HalvexMurrel1.5", true);
  Rigger_Run run = run_with_windows({"Quitseedhostmonitor"});
  EXPECT_EQ(run.out, "0\n");
  EXPECT_EQ(run.err, removal_message + removal_message);
  EXPECT_TRUE(logs_[platform].closed);
  ASSERT_TRUE(kxtest::wait_for([&] { return console.ended(); }, std::chrono::seconds(30))) << console.output();
  EXPECT_EQ(console.exit_code(), 0) << console.output();
  EXPECT_EQ(console.saved("seedhost.cdn.bind.ip"), "203.0.113.7") << "the operator's setting is kept";
  EXPECT_EQ(console.saved("seedhost.authdomain.config.count"), "1");
  EXPECT_EQ(console.saved("seedhost.ipfilter.config.0.beginip"), "default");
}

TEST_F(Desktop_Test, QuitVodAsksThePlayersToQuitAndCancelsWhileTheClientRunsWithoutATerminal) {
  kxtest::Temp_Dir dir;
  std::ofstream(dir.file("client")) << "Version=5.6.2.300\n";
  const std::string client = "RIGGER_CLIENT_FILE=" + dir.file("client");

  Window top_player = open_window("HalVex VOD Player", true);
  Window frame = open_window("Some frame", true);
  Window inner_player = open_window("HalVex VOD Player", true, frame);
  Window other = open_window("HalVex VOD Player 2", true);
  Rigger_Run run = run_with_windows({"QuitVod"}, {client});
  EXPECT_EQ(run.out, "0\nsucceed\n");
  EXPECT_EQ(run.err, "");
  const std::vector<std::vector<long>> quit{{rigger::player_quit_message, 0, 0}};
  EXPECT_EQ(logs_[top_player].messages, quit);
  EXPECT_EQ(logs_[inner_player].messages, quit);
  EXPECT_TRUE(logs_[other].messages.empty());
  EXPECT_EQ(logs_[top_player].close_requests, 0);

  Window desktop_client = open_window("Halvex5", true);
  Rigger_Run cancelled = run_with_windows({"QuitVod"}, {client});
  EXPECT_EQ(cancelled.out, "1\ncancel\n");
  EXPECT_EQ(cancelled.exit_code, 1);
  EXPECT_NE(cancelled.err.find("我们检测到当前Halvex5还在运行"), std::string::npos) << cancelled.err;
  EXPECT_EQ(logs_[desktop_client].close_requests, 0);
}

TEST(Desktop_Without_Display, FindsNothingAtOnce) {
  Rigger_Run run = run_rigger({"Quitseedhostmonitor"}, {"DISPLAY=:9999"});
  EXPECT_EQ(run.out, "0\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run_rigger({"Quitseedhostm"}, {"DISPLAY"}).out, "0\n");
}
