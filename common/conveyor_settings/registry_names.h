// Section and key names of conveyor's settings files, found in any letter case. Every reader of
// those files goes through these, so that a name spelled `[p2p_server]` or `"Port"` means the
// same section and key to conveyor, the console and wallpass.
//
// ACE's configuration heap is no help with sections: it compares names without regard to case
// but finds a section through a hash of its exact spelling, so `open_section("P2P_Server")` does
// not find `[p2p_server]`, and a file that spells one section in two ways does not import at all.
// Values are found in any case in a heap of 16 buckets only because ACE's hash keeps the low bits
// of the last character; the names here do not lean on that.
#pragma once

#include <ace/Configuration.h>

#include <string>
#include <string_view>

// Opens the top-level section `name` in whatever case the heap holds it. With create, a heap
// that holds none gets it as `name` is spelled. 0, or -1 when there is none (errno ENOENT) or it
// cannot be made.
int open_section_any_case(ACE_Configuration& heap, std::string_view name, bool create,
                          ACE_Configuration_Section_Key& section);

// The spelling under which `section` holds the value `name` (in any case); `name` itself when it
// holds none, so that a new value is made as spelled.
std::string value_name_any_case(ACE_Configuration& heap, const ACE_Configuration_Section_Key& section,
                                std::string_view name);
