// The call stack of the calling thread, walked with the unwinder from a given frame, and the
// text of a frame: module, offset, nearest exported name and the four words at the frame.
#pragma once

#include "crashmail/module_map.h"
#include "crashmail/safe_writer.h"

#include <cstddef>
#include <cstdint>

namespace crashmail {

struct Stack_Frame {
  std::uintptr_t ip;    // the faulting address for the first frame, else a return address
  std::uintptr_t cfa;   // the caller's stack pointer before the call
  long long words[4];   // the four words at the CFA (0 when unreadable)
};

// Fills at most `max` frames, starting at the frame whose instruction pointer is `start_ip`;
// when no such frame is met (or start_ip is 0), from the first frame outside this library.
std::size_t walk_stack(std::uintptr_t start_ip, Stack_Frame* frames, std::size_t max);

// Warms the unwinder up, so that a crash finds it loaded and its caches built.
void prepare_stack_walk();

// "0x<base>[<offset>] <file>" or "0x<address><unknown module>".
void write_location(Safe_Writer& out, const Module_Map& modules, std::uintptr_t address);

// The nearest exported name at or below the address, within 512 bytes; false when none.
bool nearest_export(std::uintptr_t address, const char*& name, std::uintptr_t& offset);

// The detail file's frame line: location, ": " or ":", export and offset, the four words.
void write_frame_line(Safe_Writer& out, const Module_Map& modules, const Stack_Frame& frame, bool first);

}  // namespace crashmail
