#include "platform/proactor/proactor.h"

#include "platform/proactor/file_reader_pool.h"

#include <ace/OS_NS_sys_time.h>

#include <cerrno>
#include <chrono>
#include <exception>

namespace proactor {

namespace {

// Completions delivered per turn at most, so that a stream of operations that finish at once
// cannot keep the loop from looking at other descriptors and timers.
constexpr int max_dispatch_per_turn = 4096;
constexpr int max_events_per_wait = 256;
constexpr int file_reader_threads = 4;
// How long a descriptor that ran out of a resource (EMFILE at accept) rests before it is tried
// again: long enough not to spin, short enough to pick up the backlog soon.
constexpr auto resource_pause = std::chrono::milliseconds(100);

std::uint64_t key_of(const Descriptor* d) {
  return (std::uint64_t{d->generation} << 32) | static_cast<std::uint32_t>(d->fd);
}

Timer_Queue::Clock::duration to_duration(const ACE_Time_Value& tv) {
  return std::chrono::seconds(tv.sec()) + std::chrono::microseconds(tv.usec());
}

}  // namespace

Proactor::Proactor() : events_(max_events_per_wait) {}

Proactor::~Proactor() {
  readers_.reset();  // joins the reader threads before anything they post to goes away
  for (Completion* c : posted_) delete c;
  for (Completion* c : ready_) delete c;
  for (Descriptor* d : descriptors_) {
    if (!d) continue;
    for (Io_Op* op : d->reads) delete op;
    for (Io_Op* op : d->writes) delete op;
    delete d;
  }
}

Proactor* Proactor::instance() {
  static Proactor* the_proactor = new Proactor;
  return the_proactor;
}

int Proactor::run_event_loop() {
  while (!event_loop_done()) {
    if (turn(-1) != 0) return -1;
  }
  return 0;
}

int Proactor::run_event_loop(ACE_Time_Value& max_wait) {
  using Clock = Timer_Queue::Clock;
  Clock::time_point end = Clock::now() + to_duration(max_wait);
  while (!event_loop_done()) {
    Clock::time_point now = Clock::now();
    if (now >= end) break;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(end - now).count();
    if (turn(static_cast<int>(left)) != 0) return -1;
  }
  Clock::time_point now = Clock::now();
  auto left = now < end ? std::chrono::duration_cast<std::chrono::microseconds>(end - now).count() : 0;
  max_wait.set(static_cast<time_t>(left / 1000000), static_cast<suseconds_t>(left % 1000000));
  return 0;
}

int Proactor::end_event_loop() {
  int saved = errno;  // may run inside a signal handler
  done_.store(true, std::memory_order_release);
  backend_.wake();
  errno = saved;
  return 0;
}

int Proactor::reset_event_loop() {
  done_.store(false, std::memory_order_release);
  return 0;
}

int Proactor::turn(int limit_ms) {
  using Clock = Timer_Queue::Clock;
  if (!backend_.valid()) return -1;
  // The clock is read only when there are timers: a busy loop without them saves the calls.
  int timeout = !ready_.empty() ? 0 : timers_.empty() ? -1 : timers_.ms_until_next(Clock::now());
  if (limit_ms >= 0 && (timeout < 0 || timeout > limit_ms)) timeout = limit_ms;
  int n = backend_.wait(events_.data(), static_cast<int>(events_.size()), timeout);
  if (n < 0 && errno != EINTR) {
    KX_LOG_ERROR(class_logger(), "epoll_wait failed. err=" << errno);
    return -1;
  }
  bool woken = false;
  for (int i = 0; i < n; ++i) {
    const epoll_event& ev = events_[i];
    if (ev.data.u64 == Epoll_Backend::wake_key) {
      woken = true;
      continue;
    }
    auto fd = static_cast<int>(ev.data.u64 & 0xffffffffu);
    auto generation = static_cast<std::uint32_t>(ev.data.u64 >> 32);
    if (fd < 0 || static_cast<std::size_t>(fd) >= descriptors_.size()) continue;
    Descriptor* d = descriptors_[fd];
    if (!d || d->generation != generation) continue;  // an earlier registration of the number
    if (ev.events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) d->readable = true;
    if (ev.events & (EPOLLOUT | EPOLLHUP | EPOLLERR)) d->writable = true;
    service(d);
  }
  if (!timers_.empty()) timers_.expire(Clock::now());
  if (woken) {
    backend_.drain_wake();
    take_posted();
  }
  dispatch();
  return 0;
}

void Proactor::take_posted() {
  std::vector<Completion*> taken;
  {
    std::lock_guard<std::mutex> guard(posted_lock_);
    taken.swap(posted_);
  }
  ready_.insert(ready_.end(), taken.begin(), taken.end());
}

void Proactor::dispatch() {
  for (int i = 0; i < max_dispatch_per_turn && !ready_.empty(); ++i) {
    std::unique_ptr<Completion> c(ready_.front());
    ready_.pop_front();
    try {
      c->complete();
    } catch (const std::exception& e) {
      KX_LOG_ERROR(class_logger(), "completion handler threw: " << e.what());
    } catch (...) {
      KX_LOG_ERROR(class_logger(), "completion handler threw an unknown exception");
    }
  }
}

long Proactor::schedule_timer(Handler& handler, const void* act, const ACE_Time_Value& delay,
                              const ACE_Time_Value& interval) {
  std::shared_ptr<Handler_Link> link = handler.link();
  return timers_.schedule(to_duration(delay), to_duration(interval), &handler, act, [link, act] {
    if (!link->handler) return false;
    link->handler->handle_time_out(ACE_OS::gettimeofday(), act);
    return true;
  });
}

long Proactor::schedule_repeating_timer(Handler& handler, const void* act, const ACE_Time_Value& interval) {
  return schedule_timer(handler, act, interval, interval);
}

int Proactor::cancel_timer(long timer_id, const void** act) { return timers_.cancel(timer_id, act) ? 1 : 0; }

int Proactor::cancel_timer(Handler& handler) { return timers_.cancel_owner(&handler); }

long Proactor::schedule_internal(Timer_Queue::Clock::duration delay, Timer_Queue::Callback callback) {
  return timers_.schedule(delay, Timer_Queue::Clock::duration::zero(), this, nullptr, std::move(callback));
}

void Proactor::cancel_internal(long timer_id) { timers_.cancel(timer_id); }

int Proactor::post_completion(std::unique_ptr<Completion> completion) {
  bool was_empty;
  {
    std::lock_guard<std::mutex> guard(posted_lock_);
    was_empty = posted_.empty();
    posted_.push_back(completion.release());
  }
  // One wake-up per batch: the loop takes the whole batch when it drains the eventfd.
  if (was_empty) backend_.wake();
  return 0;
}

void Proactor::deliver(std::unique_ptr<Completion> completion) { ready_.push_back(completion.release()); }

File_Reader_Pool& Proactor::file_readers() {
  if (!readers_) readers_ = std::make_unique<File_Reader_Pool>(*this, file_reader_threads);
  return *readers_;
}

Descriptor* Proactor::attach(int fd) {
  if (fd < 0) {
    errno = EBADF;
    return nullptr;
  }
  if (static_cast<std::size_t>(fd) >= descriptors_.size()) descriptors_.resize(fd + 1, nullptr);
  Descriptor* d = descriptors_[fd];
  if (d) {
    if (backend_.modify(fd, key_of(d)) == 0) {
      ++d->refs;
      return d;
    }
    // The number was closed and reused (or closed) behind the back of those still attached:
    // their operations cannot finish on the new file.
    KX_LOG_DEBUG(class_logger(), "descriptor " << fd << " was closed with operations attached; they end with EBADF");
    d->orphaned = true;
    descriptors_[fd] = nullptr;
    ++d->refs;
    fail_all(d, EBADF);
    release(d);
  }
  d = new Descriptor(fd, next_generation_++);
  if (next_generation_ == 0) next_generation_ = 1;
  if (backend_.add(fd, key_of(d)) != 0) {
    int err = errno;
    delete d;
    errno = err;
    return nullptr;
  }
  d->refs = 1;
  descriptors_[fd] = d;
  return d;
}

void Proactor::detach(Descriptor* d) { release(d); }

void Proactor::release(Descriptor* d) {
  if (--d->refs > 0) return;
  // Whatever is still queued belongs to no attached object any more.
  for (auto* queue : {&d->reads, &d->writes}) {
    for (Io_Op* op : *queue) {
      op->fail(ECANCELED);
      ready_.push_back(op);
    }
    queue->clear();
  }
  if (!d->orphaned) {
    backend_.remove(d->fd);
    descriptors_[d->fd] = nullptr;
  }
  delete d;
}

void Proactor::fail_all(Descriptor* d, int error) {
  for (auto* queue : {&d->reads, &d->writes}) {
    while (!queue->empty()) {
      Io_Op* op = queue->front();
      queue->erase(queue->begin());
      op->fail(error);
      op->leave();
      ready_.push_back(op);
    }
  }
}

int Proactor::start(Descriptor* d, std::unique_ptr<Io_Op> op, bool write_side) {
  if (d->orphaned) {
    errno = EBADF;
    return -1;
  }
  Op_Queue& queue = write_side ? d->writes : d->reads;
  queue.push_back(op.release());
  if (write_side ? d->writable : d->readable) service(d);
  return 0;
}

void Proactor::cancel(Descriptor* d, const void* owner, int error) {
  ++d->refs;  // a leaving operation may detach the last reference
  for (auto* queue : {&d->reads, &d->writes}) {
    for (std::size_t i = 0; i < queue->size();) {
      Io_Op* op = (*queue)[i];
      if (op->owner() != owner) {
        ++i;
        continue;
      }
      queue->erase(queue->begin() + static_cast<std::ptrdiff_t>(i));
      op->fail(error);
      op->leave();
      ready_.push_back(op);
    }
  }
  release(d);
}

bool Proactor::cancel(Descriptor* d, Io_Op* op, int error) {
  for (auto* queue : {&d->reads, &d->writes}) {
    for (auto it = queue->begin(); it != queue->end(); ++it) {
      if (*it != op) continue;
      queue->erase(it);
      op->fail(error);
      op->leave();  // may free d: nothing of it is touched after this
      ready_.push_back(op);
      return true;
    }
  }
  return false;
}

void Proactor::service(Descriptor* d) {
  ++d->refs;  // an operation leaving its queue may detach the last stream
  service_side(d, d->reads, d->readable);
  service_side(d, d->writes, d->writable);
  release(d);
}

void Proactor::service_side(Descriptor* d, Op_Queue& queue, bool& ready) {
  while (ready && !queue.empty()) {
    Io_Op* op = queue.front();
    if (!op->handler_alive()) {
      queue.erase(queue.begin());
      op->leave();
      delete op;
      continue;
    }
    Io_Status status = op->perform(d->fd);
    if (status == Io_Status::again) {
      ready = false;
      return;
    }
    if (status == Io_Status::retry_later) {
      ready = false;
      int fd = d->fd;
      std::uint32_t generation = d->generation;
      schedule_internal(resource_pause, [this, fd, generation] {
        Descriptor* again = static_cast<std::size_t>(fd) < descriptors_.size() ? descriptors_[fd] : nullptr;
        if (again && again->generation == generation) {
          again->readable = again->writable = true;
          service(again);
        }
        return true;
      });
      return;
    }
    queue.erase(queue.begin());
    op->leave();
    ready_.push_back(op);
  }
}

}  // namespace proactor
