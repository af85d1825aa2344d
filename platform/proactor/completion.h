// A completion that the event loop delivers on its thread: every finished operation, fired
// timer and posted result is one of these.
#pragma once

namespace proactor {

class Completion {
 public:
  virtual ~Completion() = default;
  // Runs once, on the event-loop thread; the loop destroys the object afterwards.
  virtual void complete() = 0;
};

}  // namespace proactor
