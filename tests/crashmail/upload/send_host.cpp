// A host program that asks the crash reporter beside it to upload the last report, once per run.
//   send_host <host or -> [--twice]        waits until the sender has ended by itself
//   send_host <host or -> --stop-now       stops it at once; prints how long the stop took (ms)
//   send_host <host or -> --stop-when F    stops it once the file F exists; prints the same
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

int thread_count() {
  int count = 0;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (dirent* entry = ::readdir(tasks)) {
      if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(tasks);
  }
  return count;
}

int g_threads_before = 0;

bool wait_until(bool (*condition)(const std::string&), const std::string& arg) {
  for (int i = 0; i < 60000 / 5; ++i) {
    if (condition(arg)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string self = argv[0];
  void* library = ::dlopen((self.substr(0, self.rfind('/') + 1) + "libcrashmail.so").c_str(), RTLD_NOW);
  if (library == nullptr) return 3;
  auto start = reinterpret_cast<int (*)(const char*)>(::dlsym(library, "StartSendReport"));
  auto stop = reinterpret_cast<int (*)()>(::dlsym(library, "StopSendReport"));
  if (start == nullptr || stop == nullptr) return 4;
  const std::string host = argv[1] == std::string("-") ? "" : argv[1];
  const std::string mode = argc > 2 ? argv[2] : "";

  g_threads_before = thread_count();
  if (start(host.c_str()) != 1) return 5;
  if (mode == "--twice" && start(host.c_str()) != 1) return 6;
  if (mode == "--stop-now" || mode == "--stop-when") {
    if (mode == "--stop-when" && argc > 3 &&
        !wait_until([](const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }, argv[3])) {
      return 7;
    }
    auto from = std::chrono::steady_clock::now();
    int result = stop();
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from);
    std::printf("%lld\n", static_cast<long long>(took.count()));
    std::fflush(stdout);
    // A sender left running must not hold the process back.
    ::_exit(result == 1 ? 0 : 8);
  }
  // The sender has ended by itself once the process is down to the threads it had before.
  if (!wait_until([](const std::string&) { return thread_count() == g_threads_before; }, "")) return 9;
  return stop() == 1 && stop() == 1 ? 0 : 10;
}
