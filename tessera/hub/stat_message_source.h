// A statistics report whose messages are encoded as the sender drains its queue, so that a long
// report never has to fit the queue at once.
#pragma once

#include <ace/Message_Block.h>

#include <cstddef>

class Stat_Message_Source {
 public:
  virtual ~Stat_Message_Source() = default;
  // The next message (header block chained to its body block), owned by the caller; none when
  // the report is done.
  virtual ACE_Message_Block* next_message() = 0;
  // Entries of the report not yet encoded, for logs.
  virtual std::size_t remaining() const = 0;
};
