/*
 * Carries a signal out of the handler into Qt's event loop through a pipe, where close_ can run
 * ordinary code. The constructor makes the pipe and its notifier before installing the handlers,
 * and the destructor undoes this in reverse.
 */
#include "lookout/ui/close_on_signal.h"

#include <QSocketNotifier>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<int> signal_pipe{-1};
constexpr int k_signals[] = {SIGTERM, SIGINT, SIGHUP};

void on_signal(int) {
  // write() may change errno, which the interrupted code could be about to read.
  int saved = errno;
  int fd = signal_pipe.load();
  if (fd >= 0) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

Close_On_Signal::Close_On_Signal(std::function<void()> close) : close_(std::move(close)) {
  // Non-blocking, so a full pipe cannot hang the handler and the draining loop ends once the pipe
  // is empty.
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;
  signal_pipe.store(pipe_[1]);
  notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
    char bytes[16];
    while (::read(pipe_[0], bytes, sizeof bytes) > 0) {
    }
    if (close_) close_();
  });
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int s : k_signals) ::sigaction(s, &action, nullptr);
}

Close_On_Signal::~Close_On_Signal() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int s : k_signals) ::sigaction(s, &action, nullptr);
  signal_pipe.store(-1);
  notifier_.reset();
  for (int fd : pipe_) {
    if (fd >= 0) ::close(fd);
  }
}
