/*
 * Collects the calling thread's stack frames with the unwinder and prints them as text lines. The
 * walk skips the crash handler's own frames, then stores for each frame its address, its frame
 * address and four words of stack memory. Printing looks up the module in the module map and the
 * function name through dladdr(). The preparation call belongs before any crash, since it performs
 * the first-use work in advance.
 */
#include "crashmail/stack_walk.h"

#include <dlfcn.h>
#include <sys/uio.h>
#include <unistd.h>
#include <unwind.h>

namespace crashmail {
namespace {

// Passed through the unwinder's void pointer. A start_ip of 0 means that the starting frame is
// found by leaving the library at own_base; started stays true once the first frame is accepted.
struct Walk_State {
  std::uintptr_t start_ip;
  bool started;
  Stack_Frame* frames;
  std::size_t max;
  std::size_t count;
  std::uintptr_t own_base;
};

std::uintptr_t own_library_base() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&own_library_base), &info) == 0) return 0;
  return reinterpret_cast<std::uintptr_t>(info.dli_fbase);
}

// An own_base of 0, from a failed lookup, makes this false for every address, so no frame is
// skipped on its account.
bool in_own_library(std::uintptr_t ip, std::uintptr_t own_base) {
  Dl_info info{};
  return own_base != 0 && ::dladdr(reinterpret_cast<void*>(ip), &info) != 0 &&
         reinterpret_cast<std::uintptr_t>(info.dli_fbase) == own_base;
}

// Reads through the kernel, so that an unreadable address fails instead of faulting again.
void read_words(std::uintptr_t at, long long (&words)[4]) {
  for (auto& w : words) w = 0;
  iovec local{words, sizeof words};
  iovec remote{reinterpret_cast<void*>(at), sizeof words};
  // A partial read is treated like a failed one: all four words become 0, so no half-filled set is
  // printed.
  if (::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) != static_cast<ssize_t>(sizeof words)) {
    for (auto& w : words) w = 0;
  }
}

_Unwind_Reason_Code step(struct _Unwind_Context* context, void* arg) {
  auto& state = *static_cast<Walk_State*>(arg);
  int before = 0;
  auto ip = static_cast<std::uintptr_t>(_Unwind_GetIPInfo(context, &before));
  if (ip == 0) return _URC_END_OF_STACK;
  if (!state.started) {
    // _URC_NO_REASON tells the unwinder to continue, so the frame is passed over without being
    // stored.
    if (state.start_ip != 0 ? ip != state.start_ip : in_own_library(ip, state.own_base)) return _URC_NO_REASON;
    // A signal frame without the faulting address leaves nothing to skip by: the first
    // frame outside this library and the signal return code starts the stack.
    state.started = true;
  }
  if (state.count >= state.max) return _URC_END_OF_STACK;
  Stack_Frame& frame = state.frames[state.count++];
  frame.ip = ip;
  frame.cfa = static_cast<std::uintptr_t>(_Unwind_GetCFA(context));
  read_words(frame.cfa, frame.words);
  return _URC_NO_REASON;
}

}  // namespace

std::size_t walk_stack(std::uintptr_t start_ip, Stack_Frame* frames, std::size_t max) {
  static const std::uintptr_t own_base = own_library_base();
  Walk_State state{start_ip, false, frames, max, 0, own_base};
  _Unwind_Backtrace(step, &state);
  // If start_ip never appeared in the walk, everything was skipped. The second walk starts at the
  // first frame outside this library, so the report still gets a stack.
  if (state.count == 0 && start_ip != 0) {
    state = Walk_State{0, false, frames, max, 0, own_base};
    _Unwind_Backtrace(step, &state);
  }
  return state.count;
}

// Two frames are enough to initialise the static base address and to run the unwinder, the memory
// read and dladdr() once in normal context rather than first inside a signal handler.
void prepare_stack_walk() {
  Stack_Frame frames[2];
  walk_stack(0, frames, 2);
  const char* name = nullptr;
  std::uintptr_t offset = 0;
  nearest_export(reinterpret_cast<std::uintptr_t>(&prepare_stack_walk), name, offset);
}

// For a module at 0x7F0000400000 and address 0x7F0000401234 this writes "0x00007F0000400000[1234]
// " and the file name.
void write_location(Safe_Writer& out, const Module_Map& modules, std::uintptr_t address) {
  const Module* module = modules.find(address);
  if (module == nullptr) {
    out.str("0x").hex(address, 16).str("<unknown module>");
    return;
  }
  out.str("0x").hex(module->base, 16).chr('[').hex(address - module->base).str("] ").str(base_name(module->path));
}

// On false, name and offset are left untouched. On success name points into the loaded object's
// string table and is valid while that object stays loaded.
bool nearest_export(std::uintptr_t address, const char*& name, std::uintptr_t& offset) {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(address), &info) == 0 || info.dli_sname == nullptr || info.dli_saddr == nullptr) {
    return false;
  }
  auto symbol = reinterpret_cast<std::uintptr_t>(info.dli_saddr);
  // A symbol further away probably belongs to another function, as dladdr() knows only exported
  // names. An offset of 512 is still accepted, 513 is not.
  if (address < symbol || address - symbol > 512) return false;
  name = info.dli_sname;
  offset = address - symbol;
  return true;
}

void write_frame_line(Safe_Writer& out, const Module_Map& modules, const Stack_Frame& frame, bool first) {
  write_location(out, modules, frame.ip);
  out.str(modules.find(frame.ip) != nullptr ? ": " : ":");
  // A return address may follow the call to a function that never returns, at the first byte
  // of the next function: its name is looked up one byte earlier.
  const std::uintptr_t lookup = first || frame.ip == 0 ? frame.ip : frame.ip - 1;
  const char* name = nullptr;
  std::uintptr_t offset = 0;
  // lookup - offset is the symbol's start, so the printed offset refers to the real address: with
  // a symbol at 0x1000 and ip 0x1010, the lookup at 0x100F gives offset F, and "[+10]" is printed.
  if (nearest_export(lookup, name, offset)) out.str(name).str("[+").hex(frame.ip - (lookup - offset)).chr(']');
  out.chr('(');
  for (int i = 0; i < 4; ++i) {
    if (i > 0) out.chr(',');
    out.dec(frame.words[i]);
  }
  out.chr(')').crlf();
}

}  // namespace crashmail
