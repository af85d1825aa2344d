// Close_On_Signal: SIGTERM, SIGINT and SIGHUP (a logout, Ctrl+C, a closed terminal) close the
// console's window as its close box does, so the orderly shutdown runs and the settings are
// saved, instead of the process dying with them unsaved. The handler only writes a byte to a
// pipe; the GUI thread reads it. One object at a time.
#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

class Close_On_Signal {
 public:
  // `close` runs on the GUI thread for each signal received.
  explicit Close_On_Signal(std::function<void()> close);
  ~Close_On_Signal();  // restores the default actions

 private:
  int pipe_[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier_;
  std::function<void()> close_;
};
