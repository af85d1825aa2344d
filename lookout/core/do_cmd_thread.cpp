#include "lookout/core/do_cmd_thread.h"

CDoCmdThread::~CDoCmdThread() { stop(); }

void CDoCmdThread::stop() {
  if (is_finished()) {
    thread::stop();  // collects an ended thread; nothing when none was started
    return;
  }
  signal_stop();
  wake_.set();
  thread::stop();
}

void CDoCmdThread::run() {
  for (;;) {
    wake_.wait();
    if (stop_requested()) return;
    // Reset before draining: a push from now on either is taken in this pass or wakes the
    // next wait.
    wake_.reset();
    for (std::unique_ptr<Request> request = pop(); request; request = pop()) {
      handle_request(*request);
      request.reset();
      if (stop_requested()) return;
    }
    if (stop_requested()) return;
  }
}
