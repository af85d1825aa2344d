// A check that a file read runs on its reader thread right after the read, for a reader that must
// know whether the bytes it got are still those of the file it meant to read: a write or a rename
// can race any read, and only a look taken after the read tells whether it did.
#pragma once

#include <ace/config-lite.h>

namespace proactor {

class Read_File_Check {
 public:
  virtual ~Read_File_Check() = default;
  // file: the descriptor just read. 0 keeps the read's result; an errno value fails the read
  // with it (the bytes stay in the blocks and count as transferred, but are not to be used).
  virtual int after_read(ACE_HANDLE file) const = 0;
};

}  // namespace proactor
