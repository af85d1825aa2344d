/*
 * Logs library loads and thread starts by putting two logging functions in place of dlopen and
 * pthread_create in the loaded objects. Both call the real function first and log afterwards
 * through crash_log_line, which writes to one shared descriptor under a mutex. start_crash_log
 * opens that descriptor before it redirects anything, and logged_dlopen repeats the redirection
 * after a load so that new objects are covered.
 */
#include "crashmail/crash_log.h"

#include "crashmail/crash_settings.h"
#include "crashmail/got_patch.h"
#include "crashmail/module_map.h"
#include "crashmail/stack_walk.h"
#include "crashmail/version_marker.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

namespace crashmail {
namespace {

std::mutex g_log_mutex;
// -1 means that no log is open; crash_log_line then drops its text.
int g_log_fd = -1;

using Dlopen = void* (*)(const char*, int);
using Pthread_Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
// Calls from this library are not redirected: these reach the system's functions.
const Dlopen g_real_dlopen = &::dlopen;
const Pthread_Create g_real_pthread_create = &::pthread_create;

long thread_id() { return static_cast<long>(::syscall(SYS_gettid)); }

std::string local_time_text(time_t seconds, bool with_date) {
  tm local{};
  ::localtime_r(&seconds, &local);
  char text[64];
  if (with_date) {
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  } else {
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  }
  return text;
}

void* logged_dlopen(const char* name, int flags);
int logged_pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg);

const Got_Redirect k_redirects[] = {
    {"dlopen", reinterpret_cast<void*>(&logged_dlopen)},
    {"pthread_create", reinterpret_cast<void*>(&logged_pthread_create)},
};

void* logged_dlopen(const char* name, int flags) {
  void* handle = g_real_dlopen(name, flags);
  const std::string shown = name != nullptr ? name : "(main program)";
  if (handle == nullptr) {
    crash_log_line("LoadLibraryW: " + shown + " failed!!!");
    return handle;
  }
  std::string version;
  std::string link_time;
  link_map* map = nullptr;
  // The path comes from the link map, since the caller's name may be a bare file name found on the
  // search path. The main program has an empty path there, so its version and time stay blank.
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr && map->l_name[0] != '\0') {
    std::vector<char> scan(1 << 16);
    char text[k_version_text_max + 1];
    if (read_version_marker(map->l_name, scan.data(), scan.size(), text)) version = text;
    struct stat st {};
    if (::stat(map->l_name, &st) == 0) link_time = local_time_text(st.st_mtime, true);
  }
  char head[64];
  std::snprintf(head, sizeof head, "LoadLibraryW: [0x%08lx] ", reinterpret_cast<unsigned long>(handle));
  crash_log_line(head + shown + " [" + version + ", " + link_time + "]");
  // The new object imports the functions too.
  patch_loaded_objects(k_redirects, 2);
  return handle;
}

// Carries the new thread's id back to its creator, which logs it.
struct Thread_Start {
  // The id starts at 0, which no running thread has, and so tells the creator to keep waiting.
  void* (*start)(void*);
  void* arg;
  std::atomic<long> id{0};
};

void* thread_trampoline(void* raw) {
  auto* start = static_cast<Thread_Start*>(raw);
  // Both fields are copied before the id is stored, because the record may be gone straight after
  // the store.
  void* (*routine)(void*) = start->start;
  void* arg = start->arg;
  start->id.store(thread_id());  // the creator frees the record once it sees the id
  return routine(arg);
}

// With words, the line end from write_frame_line is trimmed since crash_log_line adds its own.
// Without, the result is the location and, if an export is found, a text such as ": run[+0x1c]".
std::string describe(const Module_Map& modules, const Stack_Frame& frame, bool with_words) {
  char buffer[1024];
  Safe_Writer out(buffer, sizeof buffer);
  if (with_words) {
    write_frame_line(out, modules, frame, false);
    std::string line(out.data(), out.size());
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
  }
  write_location(out, modules, frame.ip);
  const char* name = nullptr;
  std::uintptr_t offset = 0;
  if (nearest_export(frame.ip, name, offset)) out.str(": ").str(name).str("[+0x").hex(offset).chr(']');
  return std::string(out.data(), out.size());
}

// Blocks the caller until the new thread has stored its id, since the record belongs to this
// function and must outlive the trampoline's use of it. If the real call fails, no thread uses the
// record, so it is freed on return and nothing is logged.
int logged_pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  auto record = std::make_unique<Thread_Start>();
  record->start = start;
  record->arg = arg;
  int result = g_real_pthread_create(thread, attr, thread_trampoline, record.get());
  if (result != 0) return result;
  while (record->id.load() == 0) ::sched_yield();
  auto modules = std::make_unique<Module_Map>();
  modules->read();
  char head[64];
  std::snprintf(head, sizeof head, "CreateThread: [ThreadId = %4ld], StartAddress ==> ", record->id.load());
  Stack_Frame start_frame{reinterpret_cast<std::uintptr_t>(start), 0, {}};
  crash_log_line(head + describe(*modules, start_frame, false));
  crash_log_line("CallStack: Begin");
  Stack_Frame frames[5];
  std::size_t count = walk_stack(0, frames, 5);
  for (std::size_t i = 0; i < count; ++i) crash_log_line(describe(*modules, frames[i], true));
  crash_log_line("CallStack: End\r\n");
  return result;
}

}  // namespace

void crash_log_line(const std::string& text) {
  time_t now = ::time(nullptr);
  char head[32];
  std::snprintf(head, sizeof head, " [%04ld]   ", thread_id());
  std::string line = local_time_text(now, false) + head + text;
  // 2046 bytes of text and the two of the line end make the limit of 2048.
  if (line.size() > 2046) line.resize(2046);
  line += "\r\n";
  std::lock_guard<std::mutex> lock(g_log_mutex);
  if (g_log_fd < 0) return;
  ssize_t ignored = ::write(g_log_fd, line.data(), line.size());
  (void)ignored;
}

void start_crash_log() {
  std::string path = std::string(host_folder()) + "/CrashMail.log";
  {
    // The lock must end before crash_log_line, which takes the same non-recursive mutex and would
    // otherwise deadlock. A repeated start closes the earlier descriptor and empties the file.
    std::lock_guard<std::mutex> lock(g_log_mutex);
    if (g_log_fd >= 0) ::close(g_log_fd);
    g_log_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (g_log_fd < 0) return;
  }
  crash_log_line("Log Begin: ThreadId=" + std::to_string(thread_id()));
  patch_loaded_objects(k_redirects, 2);
}

}  // namespace crashmail
