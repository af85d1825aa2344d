// A host program that loads the crash reporter from its folder and then crashes the way its first
// argument names. Options: --level N (SetStackLevel), --show N (SetBugShowMode after the
// initialisation), --depth N (calls in between main and the crash).
#include "common/crash_loader/crash_loader.h"

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

extern "C" {

// C linkage and no inlining give the function a frame of its own and an unmangled name for the
// report to find.
__attribute__((noinline)) void crash_host_write_null() {
  // Both volatiles matter: the pointer's value stays unknown to the compiler, and the store cannot
  // be dropped.
  volatile int* volatile target = nullptr;
  *target = 1;
}

__attribute__((noinline)) int crash_host_divide(int divisor) {
  volatile int numerator = 1;
  return numerator / divisor;
}

__attribute__((noinline)) int crash_host_recurse(int depth) {
  // The array is read again after the call, so the recursion cannot become a loop and really uses
  // up the stack.
  volatile char frame[256];
  frame[0] = static_cast<char>(depth);
  return crash_host_recurse(depth + 1) + frame[0];
}

}

namespace {

// Volatile, so the divisor is not known to be zero until the program runs.
volatile int g_zero = 0;
std::string g_kind;

__attribute__((noinline)) void crash_now();

// Puts depth + 1 frames above the crash; the addition after the call keeps each of them on the
// stack.
__attribute__((noinline)) int descend(int depth) {
  volatile int keep = depth;
  if (depth > 0) return descend(depth - 1) + keep;
  crash_now();
  return keep;
}

void crash_now() {
  if (g_kind == "write_null") crash_host_write_null();
  else if (g_kind == "divide") std::printf("%d\n", crash_host_divide(g_zero));
  else if (g_kind == "throw") throw std::runtime_error("boom");
  else if (g_kind == "abort") std::abort();
  else if (g_kind == "recursion") std::printf("%d\n", crash_host_recurse(0));
  else if (g_kind == "two_threads") {
    // Each thread spins until both have arrived, so the two faults come as close together as
    // possible.
    std::atomic<int> ready{0};
    auto crash = [&] {
      ready.fetch_add(1);
      while (ready.load() < 2) {
      }
      crash_host_write_null();
    };
    std::thread other(crash);
    crash();
    other.join();
  } else if (g_kind == "log_only") {
    // The library and the thread come after the reporter's initialisation, so its log can list
    // them.
    void* library = ::dlopen("libz.so.1", RTLD_NOW);
    std::thread worker([] {});
    worker.join();
    std::printf("%s\n", library != nullptr ? "loaded" : "missing");
    std::exit(0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  g_kind = argv[1];
  int level = -1, show = -1, depth = 0;
  // Options are read in pairs, so a last one without a value is ignored.
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    int value = std::atoi(argv[i + 1]);
    if (option == "--level") level = value;
    else if (option == "--show") show = value;
    else if (option == "--depth") depth = value;
  }
  kxcrash::Crash_Reporter_Options options;
  options.app_name = "Crash Host";
  options.app_version = "1.2.3.4";
  if (!kxcrash::load_crash_reporter(options)) return 3;
  // RTLD_NOLOAD returns the copy that is already loaded and never loads another. The path is the
  // host's folder plus the library name: /tmp/a/crash_host gives /tmp/a/libcrashmail.so.
  void* library = ::dlopen((std::string(argv[0]).substr(0, std::string(argv[0]).rfind('/') + 1) + "libcrashmail.so").c_str(),
                           RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return 4;
  // The initial -1 means not given and leaves the reporter's own setting alone.
  if (level >= 0) reinterpret_cast<int (*)(int)>(::dlsym(library, "SetStackLevel"))(level);
  if (show >= 0) reinterpret_cast<void (*)(int)>(::dlsym(library, "SetBugShowMode"))(show);
  descend(depth);
  return 0;
}
