#include "platform/proactor/epoll_backend.h"

#include "platform/logging/log.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace proactor {

namespace {
constexpr std::uint32_t stream_events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
}

Epoll_Backend::Epoll_Backend()
    : epoll_fd_(::epoll_create1(EPOLL_CLOEXEC)), wake_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  epoll_event ev{};
  ev.events = EPOLLIN;  // level-triggered: stays ready until drained
  ev.data.u64 = wake_key;
  if (epoll_fd_ < 0 || wake_fd_ < 0 || ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &ev) != 0) {
    KX_LOG_ERROR(kxlog::get("Epoll_Backend"), "cannot set up epoll. err=" << errno);
    valid_ = false;
  }
}

Epoll_Backend::~Epoll_Backend() {
  if (wake_fd_ >= 0) ::close(wake_fd_);
  if (epoll_fd_ >= 0) ::close(epoll_fd_);
}

int Epoll_Backend::add(int fd, std::uint64_t key) {
  epoll_event ev{};
  ev.events = stream_events;
  ev.data.u64 = key;
  return ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev);
}

int Epoll_Backend::modify(int fd, std::uint64_t key) {
  epoll_event ev{};
  ev.events = stream_events;
  ev.data.u64 = key;
  return ::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, fd, &ev);
}

void Epoll_Backend::remove(int fd) {
  // Fails harmlessly when the owner closed fd already (the kernel dropped it then).
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
}

int Epoll_Backend::wait(epoll_event* events, int max_events, int timeout_ms) {
  return ::epoll_wait(epoll_fd_, events, max_events, timeout_ms);
}

void Epoll_Backend::wake() {
  std::uint64_t one = 1;
  ssize_t n = ::write(wake_fd_, &one, sizeof one);
  (void)n;  // EAGAIN only when the counter is saturated, and then the loop is awake anyway
}

void Epoll_Backend::drain_wake() {
  std::uint64_t count;
  ssize_t n = ::read(wake_fd_, &count, sizeof count);
  (void)n;
}

}  // namespace proactor
