// A component's worker thread as start-up started it: shutdown asks it to stop, ends it with a
// bounded wait and then lets the component release it. A thread that does not end is left
// alone (and noted), never released while it runs.
#pragma once

#include "platform/logging/log.h"

#include <cstdint>
#include <functional>
#include <string>

class KXThread;

class Started_Worker {
 public:
  // How long shutdown waits for one worker to end.
  static constexpr std::uint32_t end_wait_ms = 5000;

  explicit Started_Worker(std::string name) : name_(std::move(name)) {}
  ~Started_Worker() { end(); }
  Started_Worker(const Started_Worker&) = delete;
  Started_Worker& operator=(const Started_Worker&) = delete;

  // Sets the thread running and starts it; null (a component that made none) is left out.
  void start(KXThread* thread, std::function<void()> release);
  // Signals its stop event; it neither waits nor ends it.
  void request_stop();
  // Ends the thread (bounded) and releases it; false when it still runs.
  bool end();

 private:
  KX_CLASS_LOGGER("Started_Worker")

  std::string name_;
  KXThread* thread_ = nullptr;
  std::function<void()> release_;
};
