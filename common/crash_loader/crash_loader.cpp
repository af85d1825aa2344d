#include "common/crash_loader/crash_loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace kxcrash {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
namespace {

using Init_Crash_Mail_Ex = int (*)(const char*, const char*, const char*, const char*, const char*, const char*);
using Set_Bug_Show_Mode = void (*)(int);

std::string program_folder() {
  char path[PATH_MAX] = {};
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  std::string text(path, static_cast<std::size_t>(n));
  return text.substr(0, text.rfind('/') + 1);
}

}  // namespace
#endif

bool load_crash_reporter(const Crash_Reporter_Options& options) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  (void)options;
  return false;
#else
  std::string folder = program_folder();
  if (folder.empty()) return false;
  // Stays loaded for the life of the process: its handlers live in it.
  void* library = ::dlopen((folder + "libcrashmail.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  auto init = reinterpret_cast<Init_Crash_Mail_Ex>(::dlsym(library, "InitCrashMailEx"));
  if (init == nullptr) return false;
  if (options.silent) {
    // Before the initialisation, so that no crash in between can start the viewer.
    if (auto show = reinterpret_cast<Set_Bug_Show_Mode>(::dlsym(library, "SetBugShowMode"))) show(1);
  }
  init(options.app_name.c_str(), options.app_version.c_str(), "", "", options.detail_file.c_str(),
       options.settings_file.c_str());
  return true;
#endif
}

}  // namespace kxcrash
