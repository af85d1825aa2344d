// What the crash handler knows of one crash, in the terms of the report: an exception code and
// address, its parameters, the registers and where the faulting frame is.
#pragma once

#include <cstdint>

namespace crashmail {

// Exception codes the report names (the values the reports have always carried).
inline constexpr std::uint32_t k_access_violation = 0xC0000005u;
inline constexpr std::uint32_t k_stack_overflow = 0xC00000FDu;
inline constexpr std::uint32_t k_fatal_app_exit = 0x40000015u;  // abort()
inline constexpr std::uint32_t k_korvane_exception = 0xE0008001u;  // an uncaught C++ exception

struct Crash_Event {
  int signo = 0;
  std::uint32_t code = 0;
  std::uintptr_t address = 0;
  // Access violation: 2 (write flag, faulting address); uncaught exception: 1 (its text).
  int parameter_count = 0;
  std::uintptr_t parameters[2] = {};
  const char* error_text = nullptr;  // the uncaught exception's text; null when unreadable
  std::uintptr_t registers[6] = {};  // RAX, RBX, RCX, RDX, RDI, RSI
  std::uintptr_t start_ip = 0;       // the faulting frame's instruction pointer (0: unknown)
};

// The report's name of a code: the system name, "EXCEPTION_KORVANE" or nothing.
const char* exception_name(std::uint32_t code);

}  // namespace crashmail
