/*
 * Runs one background attempt to send the recorded crash report. After the delay the thread reads
 * the settings file, checks that the report named there is the host's own, records the try,
 * uploads, and moves a finished report to its backup name. Object and thread share one state
 * block, which carries the stop request one way and the completion signal the other. Stopping
 * waits for that signal for a limited time and then joins or detaches.
 */
#include "crashmail/send_thread.h"

#include "crashmail/crash_report_upload.h"
#include "crashmail/crash_settings.h"
#include "crashmail/ini/ini_file.h"

#include <fcntl.h>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace crashmail {
namespace {

log4cplus::Logger& send_thread_logger() {
  static log4cplus::Logger instance = log4cplus::Logger::getInstance("SendThread");
  return instance;
}

// "%04d-%02d-%02d_%02d%02d%02d.%03d" of the file's last write, in local time.
std::string last_modify_text(const struct stat& st) {
  tm local{};
  time_t seconds = st.st_mtim.tv_sec;
  ::localtime_r(&seconds, &local);
  char text[40];
  // The milliseconds tell apart two reports written within one second: 42000000 ns prints as
  // ".042".
  std::snprintf(text, sizeof text, "%04d-%02d-%02d_%02d%02d%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(st.st_mtim.tv_nsec / 1000000));
  return text;
}

// Copies the report to its ".bak" (replacing it) and removes the report.
void retire_report(const std::string& report) {
  const std::string backup = report + ".bak";
  ::unlink(backup.c_str());
  int in = ::open(report.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return;
  // With the old backup unlinked, O_EXCL makes sure that a new file is created and that nothing
  // placed under the name meanwhile is written through.
  int out = ::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  bool ok = out >= 0;
  char buffer[1 << 16];
  while (ok) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n == 0) break;
    // A short write counts as a failure. The report is deleted only after a complete copy and a
    // successful close.
    if (n < 0 || ::write(out, buffer, static_cast<std::size_t>(n)) != n) ok = false;
  }
  ::close(in);
  if (out >= 0 && ::close(out) != 0) ok = false;
  if (ok) ::unlink(report.c_str());
  else LOG4CPLUS_WARN(send_thread_logger(), "could not keep the crash report as " << backup);
}

}  // namespace

// Held by shared_ptr from both the object and the thread, so a detached thread can still use the
// mutexes and flags after the object is gone. The first mutex pairs with the delay's wait,
// done_mutex with the completion signal.
struct Send_Thread::State {
  std::string server;
  std::chrono::milliseconds delay;
  std::mutex mutex;
  std::condition_variable wake;
  std::atomic<bool> stop{false};
  std::mutex done_mutex;
  std::condition_variable done_signal;
  bool done = false;
};

Send_Thread::Send_Thread(std::string server, std::chrono::milliseconds delay) : state_(std::make_shared<State>()) {
  state_->server = std::move(server);
  state_->delay = delay;
}

Send_Thread::~Send_Thread() { stop(); }

// Returns false when the system cannot create a thread. It must not be called while an earlier
// thread is still joinable, since assigning over a joinable std::thread ends the program.
bool Send_Thread::start() {
  try {
    thread_ = std::thread(run, state_);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

// Does nothing if no thread was started or it has already been joined or detached, so the
// destructor may call it again.
void Send_Thread::stop() {
  if (!thread_.joinable()) return;
  {
    // The flag is set under the mutex so that it cannot change between the thread's check of it
    // and its going to sleep, which would lose the wake-up.
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stop = true;
  }
  state_->wake.notify_all();
  std::unique_lock<std::mutex> lock(state_->done_mutex);
  if (state_->done_signal.wait_for(lock, std::chrono::milliseconds(500), [&] { return state_->done; })) {
    lock.unlock();
    thread_.join();
  } else {
    // It ends by itself at the next step that checks the stop request; its state stays alive.
    lock.unlock();
    thread_.detach();
  }
}

void Send_Thread::run(const std::shared_ptr<State>& state) {
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
  try {
    bool stopped = false;
    {
      std::unique_lock<std::mutex> lock(state->mutex);
      // The result is the predicate's value: true for a stop request, false when the delay ran out
      // and the work may begin.
      stopped = state->wake.wait_for(lock, state->delay, [&] { return state->stop.load(); });
    }
    if (!stopped) {
      const Crash_Settings& s = settings();
      const std::string folder = host_folder();
      const std::string ini_path = folder + "/" + s.settings_name;
      const std::string report = folder + "/" + s.detail_name;
      Ini_File ini;
      std::string server = state->server;
      if (ini.load(ini_path)) {
        // A server given by the program takes precedence over the one in the settings file.
        if (server.empty()) server = ini.get_string("Setting", "ReportUrl", "");
        const std::string named = ini.get_string("info", "DetailPath", "");
        struct stat st {};
        if (server.empty() || named.empty()) {
          // No report server configured, or no crash recorded: nothing to do.
        } else if (named != report) {
          // The settings file is editable: only the host's own report is ever sent and removed.
          LOG4CPLUS_WARN(send_thread_logger(), "DetailPath " << named << " is not the crash report " << report << "; not sent");
        } else if (::lstat(report.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
          const std::string modified = last_modify_text(st);
          bool tries_left = true;
          // A changed modification time means a new report, so its try count starts over.
          if (ini.get_string("Sender", "LastModify", "") != modified) {
            ini.set("Sender", "LastModify", modified);
            ini.set("Sender", "RetryTimes", "0");
          } else {
            long long retries = ini.get_int("Sender", "RetryTimes", 0);
            // The first try stores 0 and the next four read 0, 1, 2 and 3, storing 1 to 4. The
            // sixth run reads 4 and gives up, which makes five tries.
            tries_left = retries <= 3;
            if (tries_left) ini.set("Sender", "RetryTimes", std::to_string(retries + 1));
          }
          // The count is saved before the upload, so a process that dies while sending has still
          // used up a try. If it cannot be saved nothing is sent, as the limit would not hold.
          if (tries_left && ini.save(ini_path) && !state->stop.load()) {
            Report_Values values{ini.get_string("info", "AppName", ""), ini.get_string("info", "AppVersion", ""),
                                 ini.get_string("info", "ExceptionCode", ""), ini.get_string("info", "ExceptionAddr", "")};
            Crash_Report_Upload upload(server, state->stop);
            auto result = upload.upload(report, values);
            if (result == Crash_Report_Upload::retired) {
              LOG4CPLUS_WARN(send_thread_logger(), "crash report " << report << " compresses beyond the limit; kept unsent");
            }
            // A failed upload leaves the report for the next run; other results end its life as a
            // pending report.
            if (result != Crash_Report_Upload::failed) retire_report(report);
          }
        }
      }
    }
  } catch (...) {
    // Any failure ends the sender quietly; the report stays for a later run.
  }
  // Reached after an exception too, so a waiting stop does not have to run into its timeout.
  std::lock_guard<std::mutex> lock(state->done_mutex);
  state->done = true;
  state->done_signal.notify_all();
}

}  // namespace crashmail
