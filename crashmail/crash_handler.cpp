/*
 * Turns a fatal signal or an uncaught exception into a crash report and then ends the process by a
 * signal. Both entry points, on_fatal_signal and on_terminate, first take the crash lock, then
 * fill a Crash_Event and pass it to report_and_die, which does not return. The lock comes first
 * because the error text buffer, the saved context and the crash count are shared by all threads.
 * install_crash_handler connects both entry points.
 */
#include "crashmail/crash_handler.h"

#include "crashmail/crash_event.h"
#include "crashmail/crash_report.h"
#include "crashmail/crash_settings.h"
#include "crashmail/safe_writer.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <typeinfo>

extern char** environ;

namespace crashmail {
namespace {

constexpr int k_fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t k_alt_stack_size = 256 * 1024;
// A fault this close to the stack pointer is the stack running out.
constexpr std::uintptr_t k_stack_overflow_reach = 64 * 1024;

// 0 means no crash yet; Linux thread ids are positive, so no thread can be mistaken for it.
std::atomic<long> g_crash_owner{0};
// Static storage keeps the exception's text valid after the catch block without using the heap.
char g_error_text[1024];

long current_thread_id() { return static_cast<long>(::syscall(SYS_gettid)); }

// Restores the default action and unblocks the signal before raising it, so the parent process
// sees a death by that signal. The exit code is a fallback if raise returns: 139 for SIGSEGV (11).
[[noreturn]] void die_by(int signo) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signo, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signo);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signo);
  ::_exit(128 + signo);
}

// The crash lock is never left: the first crash wins, other crashing threads wait for the
// process to end, and a crash inside the handler ends the process at once.
void enter_crash_lock(int signo) {
  const long self = current_thread_id();
  long expected = 0;
  if (g_crash_owner.compare_exchange_strong(expected, self)) return;
  // The failed exchange has put the owner's id into expected, so this detects a second crash on
  // the same thread.
  if (expected == self) die_by(signo);
  for (;;) ::pause();
}

void start_viewer() {
  Crash_Settings& s = settings();
  char* argv[] = {s.viewer_path, s.viewer_arg, nullptr};
  // After vfork the parent waits until the child calls execve or _exit and shares its memory
  // meanwhile, so the arguments are prepared beforehand and the child does nothing else.
  pid_t child = ::vfork();
  if (child == 0) {
    ::execve(s.viewer_path, argv, environ);
    ::_exit(127);
  }
}

// Also sets address and start_ip to the instruction pointer. On processors other than x86-64, or
// without a context, the event keeps its zeros.
void fill_registers(Crash_Event& event, const ucontext_t* context) {
#if defined(__x86_64__)
  if (context == nullptr) return;
  const greg_t* r = context->uc_mcontext.gregs;
  const int order[] = {REG_RAX, REG_RBX, REG_RCX, REG_RDX, REG_RDI, REG_RSI};
  for (int i = 0; i < 6; ++i) event.registers[i] = static_cast<std::uintptr_t>(r[order[i]]);
  event.address = static_cast<std::uintptr_t>(r[REG_RIP]);
  event.start_ip = event.address;
#else
  (void)event;
  (void)context;
#endif
}

std::uint32_t code_of(int signo, const siginfo_t* info, const ucontext_t* context) {
  switch (signo) {
    case SIGSEGV: {
#if defined(__x86_64__)
      if (context != nullptr) {
        auto sp = static_cast<std::uintptr_t>(context->uc_mcontext.gregs[REG_RSP]);
        auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
        // With the stack pointer at 0x200000, fault addresses from 0x1F0001 to 0x20FFFF count as
        // stack overflow. Adding the reach on both sides avoids a subtraction that could wrap
        // below zero.
        if (at + k_stack_overflow_reach > sp && at < sp + k_stack_overflow_reach) return k_stack_overflow;
      }
#endif
      return k_access_violation;
    }
    case SIGFPE:
      switch (info->si_code) {
        case FPE_INTDIV: return 0xC0000094u;
        case FPE_INTOVF: return 0xC0000095u;
        case FPE_FLTDIV: return 0xC000008Eu;
        case FPE_FLTOVF: return 0xC0000091u;
        case FPE_FLTUND: return 0xC0000093u;
        case FPE_FLTRES: return 0xC000008Fu;
        case FPE_FLTSUB: return 0xC000008Cu;
        // Covers FPE_FLTINV and every si_code not listed above.
        default: return 0xC0000090u;
      }
    case SIGILL:
      return info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG ? 0xC0000096u : 0xC000001Du;
    case SIGBUS:
      return info->si_code == BUS_ADRALN ? 0x80000002u : 0xC0000006u;
    default:
      return k_fatal_app_exit;
  }
}

// Steps 2 to 6 of the crash filter, for a crash that holds the crash lock.
[[noreturn]] void report_and_die(const Crash_Event& event) {
  Crash_Settings& s = settings();
  // Without a detail file the info section and the viewer are skipped too, and the process dies at
  // once.
  if (s.crash_count > 0 || !write_detail_file(event)) die_by(event.signo);
  ++s.crash_count;
  // The fixed flag is masked out first, so mode 0 counts as normal whether or not the flag is set.
  std::uint32_t mode = s.show_mode.load() & ~k_show_mode_fixed;
  const bool normal = mode == 0;
  if (normal && ::isatty(STDERR_FILENO)) {
    ssize_t ignored = ::write(STDERR_FILENO, "\a", 1);
    (void)ignored;
  }
  write_info_section(event);
  if (normal) start_viewer();
  die_by(event.signo);
}

void on_fatal_signal(int signo, siginfo_t* info, void* raw_context) {
  const int saved_errno = errno;
  enter_crash_lock(signo);
  auto* context = static_cast<const ucontext_t*>(raw_context);
  Crash_Event event;
  event.signo = signo;
  event.code = code_of(signo, info, context);
  fill_registers(event, context);
  // The test is on the signal, not the code, so a stack overflow carries these two parameters as
  // well: 0 for a read or 1 otherwise, then the faulting address.
  if (signo == SIGSEGV) {
    event.parameter_count = 2;
    event.parameters[0] = is_read_access_violation(info, raw_context) ? 0 : 1;
    event.parameters[1] = reinterpret_cast<std::uintptr_t>(info->si_addr);
  }
  errno = saved_errno;
  report_and_die(event);
}

void on_terminate() {
  enter_crash_lock(SIGABRT);
  Crash_Event event;
  event.signo = SIGABRT;
  event.code = k_korvane_exception;
  // Rethrowing is the way to reach the exception's type. One not derived from std::exception
  // leaves the text null but still counts as one parameter; terminate without an active exception
  // leaves the count at 0.
  if (std::exception_ptr current = std::current_exception()) {
    event.parameter_count = 1;
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      safe_copy(g_error_text, sizeof g_error_text, e.what());
      event.error_text = g_error_text;
    } catch (...) {
    }
  }
  // Static because ucontext_t is large; the crash lock lets only one thread get here.
  static ucontext_t context;
  ::getcontext(&context);
  fill_registers(event, &context);
  // Must follow fill_registers, which has just set both fields to a place inside this function.
  event.address = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  event.start_ip = 0;  // from the first frame outside this library
  report_and_die(event);
}

}  // namespace

bool is_read_access_violation(const siginfo_t* info, const void* ucontext) {
  if (info == nullptr || info->si_signo != SIGSEGV) return false;
#if defined(__x86_64__)
  // The page fault's error code: bit 1 set for a write.
  if (ucontext == nullptr) return false;
  auto* context = static_cast<const ucontext_t*>(ucontext);
  // Error code 6, a user-mode write, gives 2 and so false; 4, a user-mode read, gives 0 and so
  // true. An instruction fetch has the bit clear too and counts as a read.
  return (context->uc_mcontext.gregs[REG_ERR] & 2) == 0;
#else
  (void)ucontext;
  return false;
#endif
}

void install_crash_handler() {
  static void* alt_stack = nullptr;
  if (alt_stack == nullptr) {
    void* memory = ::mmap(nullptr, k_alt_stack_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // If the mapping fails the handlers are still installed and run on the normal stack.
    if (memory != MAP_FAILED) alt_stack = memory;
  }
  if (alt_stack != nullptr) {
    stack_t stack{};
    stack.ss_sp = alt_stack;
    stack.ss_size = k_alt_stack_size;
    ::sigaltstack(&stack, nullptr);
  }
  struct sigaction action {};
  action.sa_sigaction = on_fatal_signal;
  // SA_ONSTACK gives the handler room when the normal stack is used up. SA_NODEFER leaves the
  // signal unblocked during its handler, so a second fault there enters again and reaches the
  // same-thread case of enter_crash_lock.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int signo : k_fatal_signals) ::sigaction(signo, &action, nullptr);
  std::set_terminate(on_terminate);
}

}  // namespace crashmail
