/*
 * Stop signals pass from the handler through a pipe to a watcher thread, which runs the callback
 * outside signal context. A second pipe wakes the same thread when the watcher is destroyed. The
 * handler's descriptor and the former signal actions are shared by the whole process, so a second
 * watcher alive at the same time would overwrite those of the first.
 */
#include "common/service_frame/loop_end.h"

#include "platform/proactor/proactor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace service_frame {

namespace {

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction former_actions[3];

std::atomic<int> signal_write_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads it");

void note_signal(int number) {
  // write() may change errno, which the interrupted code may be about to read.
  int saved = errno;
  int fd = signal_write_fd.load();
  char byte = static_cast<char>(number);
  // A full pipe already holds a stop: losing this one changes nothing.
  if (fd >= 0 && ::write(fd, &byte, 1) < 0) errno = saved;
  errno = saved;
}

// Non-blocking ends matter twice: the handler cannot hang on a full pipe, and the read loop in
// watch() ends once the pipe is empty.
bool make_pipe(int (&fds)[2]) { return ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0; }

void close_pipe(int (&fds)[2]) {
  for (int& fd : fds) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace

void end_event_loop() { proactor::Proactor::instance()->end_event_loop(); }

Stop_Signal_Watcher::Stop_Signal_Watcher(std::function<void()> on_signal) : on_signal_(std::move(on_signal)) {
  if (!make_pipe(signal_pipe_) || !make_pipe(quit_pipe_)) {
    close_pipe(signal_pipe_);
    close_pipe(quit_pipe_);
    return;
  }
  // Set before the handlers are installed, so that the first signal already finds the pipe.
  signal_write_fd = signal_pipe_[1];
  struct sigaction action = {};
  action.sa_handler = note_signal;
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) ::sigaction(stop_signals[i], &action, &former_actions[i]);
  thread_ = std::thread([this] { watch(); });
}

Stop_Signal_Watcher::~Stop_Signal_Watcher() {
  if (!thread_.joinable()) return;
  for (int i = 0; i < 3; ++i) ::sigaction(stop_signals[i], &former_actions[i], nullptr);
  signal_write_fd = -1;
  char byte = 0;
  while (::write(quit_pipe_[1], &byte, 1) < 0 && errno == EINTR) {
  }
  // Waits for a running on_signal_ to return; the pipes stay open until then because the thread
  // polls them.
  thread_.join();
  close_pipe(signal_pipe_);
  close_pipe(quit_pipe_);
}

void Stop_Signal_Watcher::watch() {
  for (;;) {
    pollfd fds[2] = {{signal_pipe_[0], POLLIN, 0}, {quit_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Quit is tested before the signal pipe is read, so signals still unread at this point are
    // dropped.
    if (fds[1].revents != 0) return;
    char byte;
    while (::read(signal_pipe_[0], &byte, 1) == 1) on_signal_();
  }
}

}  // namespace service_frame
