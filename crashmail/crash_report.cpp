/*
 * Writes the two files that describe a crash, using static buffers and plain system calls.
 * write_detail_file streams a readable report through one writer; write_info_section rebuilds the
 * settings file line by line in a temporary file and then swaps it in. Both take their paths and
 * texts from the settings prepared at startup, so that preparation must have run. The buffer g_out
 * serves both, so they must not run at the same time.
 */
#include "crashmail/crash_report.h"

#include "crashmail/crash_settings.h"
#include "crashmail/module_map.h"
#include "crashmail/safe_writer.h"
#include "crashmail/stack_walk.h"
#include "crashmail/version_marker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace crashmail {
namespace {

// The handler runs at most once per process (under the crash lock): its large buffers are
// static rather than on the small alternate signal stack.
Module_Map g_modules;
// 50 is also the upper bound that write_detail_file puts on the stack level; the two must change
// together.
Stack_Frame g_frames[50];
char g_out[8192];
char g_scan[1 << 16];

char g_ini[1 << 20];

// True only for a file directly in the host folder. With "/opt/app", "/opt/app/a.so" passes,
// "/opt/app/lib/a.so" fails on the second '/', and "/opt/application/a.so" fails because the
// prefix is not followed by '/'.
bool in_host_folder(const char* path) {
  const char* folder = settings().host_folder;
  std::size_t n = safe_length(folder);
  if (n == 0 || !text_starts_with(path, folder)) return false;
  const char* rest = path + n;
  if (*rest != '/') return false;
  for (++rest; *rest != '\0'; ++rest) {
    if (*rest == '/') return false;
  }
  return true;
}

void write_module_line(Safe_Writer& out, const Module& module) {
  out.str("[ 0x").hex(module.base, 16).str(" ] ").str(module.path).str(" [");
  char version[k_version_text_max + 1];
  // File contents are scanned only for modules beside the host program; others, such as system
  // libraries, show just path and time.
  if (in_host_folder(module.path) && read_version_marker(module.path, g_scan, sizeof g_scan, version)) out.str(version).str(", ");
  // A Linux program file has no link time stamp: its modification time stands for it.
  struct stat st {};
  if (::stat(module.path, &st) == 0) write_civil_time(out, civil_time(st.st_mtime + settings().utc_offset));
  out.str("]").crlf();
}

}  // namespace

long long local_seconds_now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<long long>(now.tv_sec) + settings().utc_offset;
}

bool write_detail_file(const Crash_Event& event) {
  Crash_Settings& s = settings();
  int fd = ::open(s.detail_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  {
    Safe_Writer out(g_out, sizeof g_out, fd);
    out.str("---------------------------Exception---------------------------------\r\n");
    out.str(s.app_name).chr(' ').str(s.app_version).crlf();
    out.crlf().str("程序启动时间: ").str(s.start_time).crlf();
    out.str("发生异常时间: ");
    write_civil_time(out, civil_time(local_seconds_now()));
    out.crlf();
    out.str("崩溃线程ID: ").dec(static_cast<long long>(::syscall(SYS_gettid))).crlf();
    out.str(s.system_line).crlf();

    out.str("-----------------------------------\r\nType: ");
    const char* name = exception_name(event.code);
    if (name != nullptr) out.str(name);
    else out.str("Code[0x").hex(event.code, 8).chr(']');
    out.str("\r\nAddress: 0x").hex(event.address, 16).crlf();
    if (event.code == k_access_violation && event.parameter_count >= 2) {
      out.str(event.parameters[0] != 0 ? "Error: Write address 0x" : "Error: Read address 0x");
      out.hex(event.parameters[1], 16).crlf();
    } else if (event.code == k_korvane_exception && event.parameter_count == 1) {
      out.str("Error: ");
      if (event.error_text != nullptr) out.str(event.error_text);
      out.crlf();
    }
    const char* const k_names[] = {"RAX", "RBX", "RCX", "RDX", "RDI", "RSI"};
    for (int i = 0; i < 6; ++i) {
      out.str(k_names[i]).str(": 0x").hex(event.registers[i], 16);
      out.str(i % 3 == 2 ? "\r\n" : "     ");
    }
    out.crlf();

    g_modules.read();
    // The level is read once, so a concurrent SetStackLevel cannot slip past the limits: 3 becomes
    // 5, 80 becomes 50.
    int level = s.stack_level.load();
    level = level < 5 ? 5 : level > 50 ? 50 : level;
    std::size_t count = walk_stack(event.start_ip, g_frames, static_cast<std::size_t>(level));
    out.str("Call stack:\r\n-------------------------------------\r\n");
    for (std::size_t i = 0; i < count; ++i) write_frame_line(out, g_modules, g_frames[i], i == 0);
    out.crlf();

    out.str("Modules:\r\n-------------------------------------\r\n");
    for (std::size_t i = 0; i < g_modules.count(); ++i) write_module_line(out, g_modules.at(i));
    out.crlf();
    out.flush();
  }
  ::close(fd);
  return true;
}

bool write_info_section(const Crash_Event& event) {
  Crash_Settings& s = settings();
  std::size_t size = 0;
  bool more = false;
  int in = ::open(s.settings_path, O_RDONLY | O_CLOEXEC);
  if (in >= 0) {
    for (;;) {
      // A full buffer leaves the rest to the copy loop further down, which continues reading at
      // this position; that is why the descriptor stays open.
      if (size == sizeof g_ini) {
        more = true;
        break;
      }
      ssize_t n = ::read(in, g_ini + size, sizeof g_ini - size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      size += static_cast<std::size_t>(n);
    }
  }
  // Leftovers of an earlier attempt are truncated, and O_NOFOLLOW makes the open fail if the path
  // is a symbolic link.
  int out_fd = ::open(s.settings_temp_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (out_fd < 0) {
    if (in >= 0) ::close(in);
    return false;
  }
  bool ok = true;
  {
    Safe_Writer out(g_out, sizeof g_out, out_fd);
    auto write_section = [&] {
      out.str("[info]\n");
      out.str("AppName=").str(s.app_name).chr('\n');
      out.str("AppVersion=").str(s.app_version).chr('\n');
      out.str("RestartPath=").str(s.restart_path).chr('\n');
      out.str("RestartParam=").str(s.restart_param).chr('\n');
      out.str("ExceptionCode=").hex(event.code, 8).chr('\n');
      out.str("ExceptionAddr=").hex(event.address, 16).chr('\n');
      out.str("DetailPath=").str(s.detail_path).chr('\n');
    };
    // Every line is copied but those of the old "info" section, whose place the new one takes.
    bool written = false;
    bool skipping = false;
    std::size_t at = 0;
    while (at < size) {
      std::size_t eol = at;
      while (eol < size && g_ini[eol] != '\n') ++eol;
      std::size_t p = at;
      while (p < eol && (g_ini[p] == ' ' || g_ini[p] == '\t')) ++p;
      // A line whose first non-blank is '[' may open a section. Spaces around the name and its
      // case do not matter, so " [ Info ]" matches; "[info2]" does not, because a ']' must follow
      // the four letters. Another section's header ends the skipping, and a second "info" section
      // is dropped without being replaced.
      if (p < eol && g_ini[p] == '[') {
        std::size_t q = p + 1;
        while (q < eol && g_ini[q] == ' ') ++q;
        const char* name = "info";
        std::size_t k = 0;
        while (k < 4 && q + k < eol && (g_ini[q + k] | 0x20) == name[k]) ++k;
        std::size_t r = q + k;
        while (r < eol && g_ini[r] == ' ') ++r;
        skipping = k == 4 && r < eol && g_ini[r] == ']';
        if (skipping && !written) {
          write_section();
          written = true;
        }
      }
      if (!skipping) {
        out.str(g_ini + at, eol - at);
        if (eol < size) out.chr('\n');
        else if (eol > at) out.chr('\n');  // a last line without its line end gets one
      }
      at = eol + 1;
    }
    // Without an old section, or without a settings file at all, the new one goes after the lines
    // copied so far.
    if (!written) write_section();
    out.flush();
    // A settings file beyond the buffer: its rest is copied as it is.
    while (more && in >= 0) {
      ssize_t n = ::read(in, g_ini, sizeof g_ini);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      out.str(g_ini, static_cast<std::size_t>(n));
      out.flush();
    }
    ok = out.ok();
  }
  if (in >= 0) ::close(in);
  // A write error may only show up at close, so its result counts towards success too.
  if (::close(out_fd) != 0) ok = false;
  // rename replaces the file in one step: a reader sees the old or the new file, and after a
  // failure the old one is untouched.
  if (ok && ::rename(s.settings_temp_path, s.settings_path) == 0) return true;
  ::unlink(s.settings_temp_path);
  return false;
}

}  // namespace crashmail
