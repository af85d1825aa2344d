/*
 * Gets the product's and the client's windows out of the way before a package changes files. Both
 * functions clear the last error, then find windows by exact title through a Desktop_Windows of
 * their own. The platform's windows are sent close requests in a loop with a fixed limit, while
 * the client's window is left to the operator, who is asked until it is gone or answers Cancel.
 */
#include "tools/rigger/program_windows.h"

#include "platform/logging/log.h"
#include "tools/rigger/desktop_client.h"
#include "tools/rigger/desktop_windows.h"
#include "tools/rigger/message_box.h"

#include <chrono>
#include <thread>

namespace rigger {

namespace {

constexpr const char* platform_titles[] = {"HalvexMurrel-超线程网格点播发布平台", "HalvexMurrel-P2SP点播发布平台",
                                           "HalvexMurrel1.5"};
constexpr const char* console_title = "TovrinQUMA服务器 0.87Beta";
constexpr const char* client_title = "Halvex5";
constexpr const char* player_title = "HalVex VOD Player";

constexpr auto close_pause = std::chrono::milliseconds(100);

log4cplus::Logger& program_windows_logger() {
  static log4cplus::Logger l = kxlog::get("Program_Windows");
  return l;
}

// The order of platform_titles decides which window comes first, not the stacking order; `title`
// is set only on a hit.
Desktop_Windows::Window_Id find_platform_window(Desktop_Windows& desktop, std::string& title) {
  for (const char* t : platform_titles) {
    if (Desktop_Windows::Window_Id w = desktop.find(t)) {
      title = t;
      return w;
    }
  }
  return 0;
}

}  // namespace

void close_platform_windows(bool with_console) {
  clear_last_error();
  const char* caption = with_console ? "卸载" : "安装";
  const char* message =
      with_console ? "我们检测到当前HalvexMurrel程序正在运行，卸载时必须退出,请退出后按确定以便继续卸载"
                   : "我们检测到当前HalvexMurrel-超线程网格点播发布平台程序正在运行，升级时必需退出,"
                     "请退出HalvexMurrel-超线程网格点播发布平台程序，点确定以便继续升级";
  Desktop_Windows desktop;
  if (!desktop.has_display()) return;
  // For an upgrade the console counts as already looked for, so it is never searched.
  bool console_looked_for = !with_console;
  Desktop_Windows::Window_Id told = 0;
  for (int round = 0;; ++round) {
    std::string title;
    Desktop_Windows::Window_Id window = find_platform_window(desktop, title);
    if (window == 0 && !console_looked_for) {
      // Set before the search, so the console gets a single close request: the next round without
      // a platform window returns, even if the console is still open.
      console_looked_for = true;
      window = desktop.find(console_title);
      title = console_title;
    }
    if (window == 0) return;
    // The rounds are shared by all windows: after 50 requests, about 5 s of pauses, the function
    // gives up whichever window is left.
    if (round == close_rounds) {
      KX_LOG_WARN(program_windows_logger(), "window \"" << title << "\" still open after " << close_rounds << " requests to close; going on");
      return;
    }
    // The operator is told once per window, not at every request.
    if (window != told) message_box(caption, message);
    told = window;
    desktop.close(window);
    std::this_thread::sleep_for(close_pause);
  }
}

// `result` stays empty when the version check fails, which tells that case from "cancel", as both
// return 1. Without a display no window is found, so a client that is new enough gives "succeed"
// at once.
int quit_desktop_client(std::string& result) {
  clear_last_error();
  result.clear();
  std::string version;
  int rating = read_client_value("Version", version) ? rate_client_version(version) : 0;
  if (rating == 0) {
    message_box("安装",
                "当前系统还没安装Halvex，无法安装本升级插件包,请先安装最新版本的Halvex，"
                "Halvex版本要求在5.6.2.300或以上");
    return 1;
  }
  if (rating == 1) {
    message_box("安装", "您的Halvex版本太低，请先安装最新版本的Halvex，Halvex版本要求在5.6.2.300或以上");
    return 1;
  }
  Desktop_Windows desktop;
  // No round limit is needed for pacing: each turn waits for an answer, and without a terminal
  // ask_ok_cancel answers Cancel, which ends the loop.
  while (desktop.find(client_title) != 0) {
    if (!ask_ok_cancel("安装",
                       "我们检测到当前Halvex5还在运行，安装时Halvex5必需退出,请退出Halvex后点确定以便继续安装")) {
      result = "cancel";
      return 1;
    }
  }
  // The players are only asked to quit; "succeed" does not wait for them to be gone.
  desktop.visit([&](Desktop_Windows::Window_Id window, const std::string& title) {
    if (title == player_title) desktop.post_message(window, player_quit_message, 0, 0);
  });
  result = "succeed";
  return 0;
}

}  // namespace rigger
