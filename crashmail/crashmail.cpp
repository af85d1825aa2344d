/*
 * Forms the C interface: the setup calls change the shared settings, and two further calls start
 * and stop a single background sender. The sender is owned by g_sender, which StartSendReport
 * fills and StopSendReport empties under a mutex. A static object destroyed at process end also
 * stops it, so a host need not call StopSendReport itself.
 */
#include "crashmail/crashmail.h"

#include "crashmail/crash_handler.h"
#include "crashmail/crash_init.h"
#include "crashmail/crash_settings.h"
#include "crashmail/safe_writer.h"
#include "crashmail/send_thread.h"

#include <curl/curl.h>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

using namespace crashmail;

int InitCrashMail(const char* app_name, const char* app_version, const char* restart_path, const char* restart_param) {
  init_crash_mail({app_name, app_version, restart_path, restart_param, nullptr, nullptr});
  return 1;
}

int InitCrashMailEx(const char* app_name, const char* app_version, const char* restart_path, const char* restart_param,
                    const char* detail_name, const char* settings_name) {
  init_crash_mail({app_name, app_version, restart_path, restart_param, detail_name, settings_name});
  return 1;
}

int SetStackLevel(int level) {
  // Stored as given; the limits are applied when a report is written.
  settings().stack_level = level;
  return level;
}

void SetRestartInfo(const char* restart_path, const char* restart_param) {
  Crash_Settings& s = settings();
  if (restart_path != nullptr) safe_copy(s.restart_path, sizeof s.restart_path, restart_path);
  if (restart_param != nullptr) safe_copy(s.restart_param, sizeof s.restart_param, restart_param);
}

int IndulgeExceptionFilter(const siginfo_t* info, const void* ucontext) {
  return is_read_access_violation(info, ucontext) ? 1 : 0;
}

void SetBugShowMode(int mode) {
  Crash_Settings& s = settings();
  if ((s.show_mode.load() & k_show_mode_fixed) != 0) return;
  s.show_mode = static_cast<std::uint32_t>(mode);
}

namespace {

std::mutex g_sender_mutex;
std::unique_ptr<Send_Thread> g_sender;

// The wait before an upload; the environment may shorten it (tests do).
std::chrono::milliseconds send_delay() {
  const char* text = std::getenv("CRASHMAIL_SEND_DELAY_MS");
  if (text != nullptr && *text != '\0') {
    char* end = nullptr;
    // "250" gives 250 ms; "250ms", "-1" and "3600001" fall back to ten seconds.
    long value = std::strtol(text, &end, 10);
    if (*end == '\0' && value >= 0 && value <= 3600000) return std::chrono::milliseconds(value);
  }
  return std::chrono::seconds(10);
}

// A host name or address with an optional port: nothing that could change the URL's meaning.
bool is_plain_host(const std::string& host) {
  if (host.empty() || host.size() > 255) return false;
  // unsigned char keeps bytes above 127 from reaching isalnum as negative values, which it does
  // not accept.
  for (unsigned char c : host) {
    // The colon and brackets admit forms such as "[::1]:8080"; '/', '?' and '@' are refused.
    if (!std::isalnum(c) && c != '.' && c != '-' && c != '_' && c != ':' && c != '[' && c != ']') return false;
  }
  return true;
}

// The library is never unloaded while the process runs; at its end the sender is stopped.
struct Sender_Stopper {
  // Declared after the mutex and g_sender and so destroyed before them, while StopSendReport can
  // still use both.
  ~Sender_Stopper() { StopSendReport(); }
} g_sender_stopper;

}  // namespace

int StartSendReport(const char* host) {
  std::lock_guard<std::mutex> lock(g_sender_mutex);
  // An existing sender keeps its host; the one passed now is ignored.
  if (g_sender) return 1;
  std::string server;
  if (host != nullptr && *host != '\0') {
    if (is_plain_host(host)) server = std::string("http://") + host;
    else LOG4CPLUS_WARN(log4cplus::Logger::getInstance("SendThread"), "report server host not usable: " << host);
  }
  // libcurl's global setup runs once and before the sender thread is started, since not every
  // build of it allows the call beside other threads.
  static std::once_flag curl_ready;
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  auto sender = std::make_unique<Send_Thread>(server, send_delay());
  if (!sender->start()) return 0;
  g_sender = std::move(sender);
  return 1;
}

int StopSendReport() {
  // Taken out under the lock but stopped after it, so the wait does not block other callers; a
  // second call finds nothing to stop.
  std::unique_ptr<Send_Thread> sender;
  {
    std::lock_guard<std::mutex> lock(g_sender_mutex);
    sender = std::move(g_sender);
  }
  if (sender) sender->stop();
  return 1;
}
