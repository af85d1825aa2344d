// Ending a service's event loop: from the control handler's thread, from a task on the loop's
// own thread, or on a console program's stop signals.
#pragma once

#include <functional>
#include <thread>

namespace service_frame {

// Ends the process-wide event loop. Safe from any thread and from a signal handler; asked
// before the loop runs, the loop returns at once when it is started.
void end_event_loop();

// While it lives, SIGINT, SIGTERM and SIGHUP run `on_signal` on a thread of its own (never
// inside the signal handler, so it may log and report), one signal after the other. One at a
// time per process.
class Stop_Signal_Watcher {
 public:
  explicit Stop_Signal_Watcher(std::function<void()> on_signal);
  // Restores the signals' former handling and ends the thread.
  ~Stop_Signal_Watcher();
  Stop_Signal_Watcher(const Stop_Signal_Watcher&) = delete;
  Stop_Signal_Watcher& operator=(const Stop_Signal_Watcher&) = delete;

  // False when the signals could not be taken (no pipe left): they then keep their default.
  bool watching() const { return thread_.joinable(); }

 private:
  void watch();

  std::function<void()> on_signal_;
  int signal_pipe_[2] = {-1, -1};  // written by the signal handler
  int quit_pipe_[2] = {-1, -1};    // written by the destructor
  std::thread thread_;
};

}  // namespace service_frame
