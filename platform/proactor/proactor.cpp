#include "platform/proactor/proactor.h"

#include "platform/proactor/file_reader_pool.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>

namespace proactor {

namespace {

// A pass serves one ready descriptor: its I/O, then every completion that I/O and the I/O its
// handlers started in turn finished, until none is left. A request-answer exchange (read, write,
// the next read meeting EAGAIN) thus ends while the socket and the session are in the cache, and
// nothing is left over for later: completions that waited behind other passes' would have their
// next read tried long after the answer went out, find the peer's next request there, and keep
// the loop serving connections round-robin out of that list, each socket touched cold twice per
// message, instead of in the order epoll reports them.
// Completions delivered per pass at most: only a handler that starts operations which fail at
// once, over and over, comes near it; what is left is delivered first by the next pass.
constexpr int max_dispatch_per_pass = 4096;
// Attempts at once a descriptor gets for operations started on it in one pass. A peer that
// always has more to read then gets its share of the loop once per turn instead of holding it:
// its descriptor waits for the next turn like one epoll reported.
constexpr std::uint32_t max_attempts_per_pass = 16;
constexpr int max_events_per_wait = 256;
// How many events ahead of the one being served the slot of its number is fetched, then its
// descriptor, then it is marked ready (and its operations fetched), then what its operations
// point to, then their handlers: far enough to cover a miss with the I/O in between, near
// enough that the lines are still there when used.
constexpr int slot_distance = 16;
constexpr int fetch_distance = 12;
constexpr int mark_distance = 8;
constexpr int operation_distance = 4;
constexpr int handler_distance = 2;
constexpr int file_reader_threads = 4;
// How long a descriptor that ran out of a resource (EMFILE at accept) rests before it is tried
// again: long enough not to spin, short enough to pick up the backlog soon.
constexpr auto resource_pause = std::chrono::milliseconds(100);

std::uint64_t key_of(const Descriptor* d) {
  return (std::uint64_t{d->generation} << 32) | static_cast<std::uint32_t>(d->fd);
}

// The oldest operation of owner in queue, or none.
Io_Op* first_of(const Op_Queue& queue, const void* owner) {
  for (Io_Op* op = queue.front(); op; op = Op_Queue::next(op)) {
    if (op->owner() == owner) return op;
  }
  return nullptr;
}

Timer_Queue::Clock::duration to_duration(const ACE_Time_Value& tv) {
  return std::chrono::seconds(tv.sec()) + std::chrono::microseconds(tv.usec());
}

}  // namespace

Proactor::Proactor() : events_(max_events_per_wait) {}

Proactor::~Proactor() {
  readers_.reset();  // joins the reader threads before anything they post to goes away
  for (Completion_List* list : {&posted_, &ready_}) {
    while (!list->empty()) list->pop_front()->drop();
  }
  for (const Slot& slot : descriptors_) {
    Descriptor* d = slot.descriptor;
    if (!d) continue;
    for (auto* queue : {&d->reads, &d->writes}) {
      while (!queue->empty()) queue->pop_front()->drop();
    }
    descriptor_pool_.destroy(d);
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
  bool pending = !ready_.empty() || !deferred_.empty();
  int timeout = pending ? 0 : timers_.empty() ? -1 : timers_.ms_until_next(Clock::now());
  if (limit_ms >= 0 && (timeout < 0 || timeout > limit_ms)) timeout = limit_ms;
  int n = backend_.wait(events_.data(), static_cast<int>(events_.size()), timeout);
  if (n < 0 && errno != EINTR) {
    KX_LOG_ERROR(class_logger(), "epoll_wait failed. err=" << errno);
    return -1;
  }
  // The memory a ready descriptor's I/O touches (the descriptor, its operation, the operation's
  // handler link and buffer) is asked for a few events ahead of its turn, in stages, so that
  // the cache misses of the next events overlap with the I/O of this one instead of stalling
  // the loop once per connection. A fixed short distance keeps what was fetched in the cache
  // until it is used, whatever the size of the batch. Every stage looks its descriptor up
  // afresh, since a handler that ran in between may have closed it.
  bool woken = false;
  int batch = 0;
  for (int i = 0; i < n; ++i) {
    if (events_[i].data.u64 == Epoll_Backend::wake_key) {
      woken = true;
    } else {
      events_[batch++] = events_[i];
    }
  }
  auto fetch_slot = [&](int k) {
    auto fd = static_cast<std::size_t>(events_[k].data.u64 & 0xffffffffu);
    if (fd < descriptors_.size()) __builtin_prefetch(&descriptors_[fd]);
  };
  auto fetch_descriptor = [&](int k) {
    auto fd = static_cast<std::size_t>(events_[k].data.u64 & 0xffffffffu);
    if (fd < descriptors_.size()) __builtin_prefetch(descriptors_[fd].descriptor, 1);
  };
  auto mark_ready = [&](int k) {  // what epoll reported, and the operations that will run
    Descriptor* d = registered(events_[k].data.u64);
    if (!d) return;  // an earlier registration of the number
    std::uint32_t ev = events_[k].events;
    if (ev & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) d->readable = true;
    if (ev & (EPOLLOUT | EPOLLHUP | EPOLLERR)) d->writable = true;
    if (d->readable && !d->reads.empty()) d->reads.front()->prefetch_self();
    if (d->writable && !d->writes.empty()) {
      d->writes.front()->prefetch_self();
    } else if (d->kept_write) {
      d->kept_write->prefetch_self();
    }
  };
  auto fetch_operations = [&](int k) {
    Descriptor* d = registered(events_[k].data.u64);
    if (!d) return;
    if (d->readable && !d->reads.empty()) d->reads.front()->prefetch();
    if (d->writable && !d->writes.empty()) d->writes.front()->prefetch();
  };
  auto fetch_handlers = [&](int k) {
    Descriptor* d = registered(events_[k].data.u64);
    if (!d) return;
    if (d->readable && !d->reads.empty()) d->reads.front()->prefetch_handler();
    if (d->writable && !d->writes.empty()) d->writes.front()->prefetch_handler();
  };
  // Stage at distance for the event i will be served next: the first time for every event up
  // to the distance, afterwards for the one that distance ahead.
  auto ahead = [&](int i, int distance, auto&& stage) {
    if (i == 0) {
      for (int k = 0; k < batch && k < distance; ++k) stage(k);
    }
    if (i + distance < batch) stage(i + distance);
  };
  auto serve = [&](int i) {
    Descriptor* d = registered(events_[i].data.u64);
    if (!d) return;  // an earlier registration, or closed by a handler of this batch
    begin_pass();
    service(d);
    dispatch(max_dispatch_per_pass);  // may destroy d
  };
  if (batch == 1) {  // nothing to overlap the fetches with
    mark_ready(0);
    serve(0);
  } else {
    for (int i = 0; i < batch; ++i) {
      ahead(i, slot_distance, fetch_slot);
      ahead(i, fetch_distance, fetch_descriptor);
      ahead(i, mark_distance, mark_ready);
      ahead(i, operation_distance, fetch_operations);
      ahead(i, handler_distance, fetch_handlers);
      serve(i);
    }
  }
  if (!deferred_.empty()) serve_deferred();
  begin_pass();
  if (!timers_.empty()) timers_.expire(Clock::now());
  if (woken) {
    backend_.drain_wake();
    take_posted();
  }
  dispatch(max_dispatch_per_pass);
  return 0;
}

void Proactor::serve_deferred() {
  // Those deferred while these are served wait for the next turn.
  due_.swap(deferred_);
  for (std::uint64_t key : due_) {
    Descriptor* d = registered(key);
    if (!d) continue;  // released meanwhile
    d->deferred = false;
    begin_pass();
    service(d);
    dispatch(max_dispatch_per_pass);
  }
  due_.clear();
}

void Proactor::defer(Descriptor* d) {
  d->deferred = true;
  deferred_.push_back(key_of(d));
}

Descriptor* Proactor::registered(std::uint64_t key) const {
  auto fd = static_cast<int>(key & 0xffffffffu);
  auto generation = static_cast<std::uint32_t>(key >> 32);
  if (fd < 0 || static_cast<std::size_t>(fd) >= descriptors_.size()) return nullptr;
  const Slot& slot = descriptors_[fd];
  return slot.generation == generation ? slot.descriptor : nullptr;
}

void Proactor::take_posted() {
  std::lock_guard<std::mutex> guard(posted_lock_);
  ready_.splice(posted_);
}

void Proactor::dispatch(int limit) {
  for (int i = 0; i < limit && !ready_.empty(); ++i) {
    Completion* c = ready_.pop_front();
    try {
      c->deliver();
    } catch (const std::exception& e) {
      KX_LOG_ERROR(class_logger(), "completion handler threw: " << e.what());
    } catch (...) {
      KX_LOG_ERROR(class_logger(), "completion handler threw an unknown exception");
    }
  }
}

long Proactor::schedule_timer(Handler& handler, const void* act, const ACE_Time_Value& delay,
                              const ACE_Time_Value& interval) {
  auto wait = std::max(to_duration(delay), Timer_Queue::Clock::duration::zero());
  return timers_.schedule(Timer_Queue::Clock::now() + wait, to_duration(interval), handler.link(), act);
}

long Proactor::schedule_repeating_timer(Handler& handler, const void* act, const ACE_Time_Value& interval) {
  return schedule_timer(handler, act, interval, interval);
}

int Proactor::cancel_timer(long timer_id, const void** act) { return timers_.cancel(timer_id, act) ? 1 : 0; }

int Proactor::cancel_timer(Handler& handler) { return timers_.cancel_owner(&handler); }

long Proactor::schedule_internal(Timer_Queue::Clock::duration delay, Timer_Queue::Callback callback) {
  auto wait = std::max(delay, Timer_Queue::Clock::duration::zero());
  return timers_.schedule(Timer_Queue::Clock::now() + wait, Timer_Queue::Clock::duration::zero(), this, nullptr,
                          std::move(callback));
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
  if (static_cast<std::size_t>(fd) >= descriptors_.size()) descriptors_.resize(fd + 1);
  Descriptor* d = descriptors_[fd].descriptor;
  if (d) {
    if (backend_.modify(fd, key_of(d)) == 0) {
      ++d->refs;
      return d;
    }
    // The number was closed and reused (or closed) behind the back of those still attached:
    // their operations cannot finish on the new file.
    KX_LOG_DEBUG(class_logger(), "descriptor " << fd << " was closed with operations attached; they end with EBADF");
    d->orphaned = true;
    descriptors_[fd] = Slot{};
    ++d->refs;
    fail_all(d, EBADF);
    release(d);
  }
  d = descriptor_pool_.make(fd, next_generation_++);
  if (next_generation_ == 0) next_generation_ = 1;
  if (backend_.add(fd, key_of(d)) != 0) {
    int err = errno;
    descriptor_pool_.destroy(d);
    errno = err;
    return nullptr;
  }
  d->refs = 1;
  descriptors_[fd] = Slot{d, d->generation};
  return d;
}

void Proactor::detach(Descriptor* d) { release(d); }

void Proactor::release(Descriptor* d) {
  if (--d->refs > 0) return;
  // Whatever is still queued belongs to no attached object any more.
  for (auto* queue : {&d->reads, &d->writes}) {
    while (!queue->empty()) {
      Io_Op* op = queue->pop_front();
      op->fail(ECANCELED);
      ready_.push_back(op);
    }
  }
  if (!d->orphaned) {
    backend_.remove(d->fd);
    descriptors_[d->fd] = Slot{};
  }
  descriptor_pool_.destroy(d);
}

void Proactor::fail_all(Descriptor* d, int error) {
  for (auto* queue : {&d->reads, &d->writes}) {
    while (!queue->empty()) {
      Io_Op* op = queue->pop_front();
      op->fail(error);
      op->leave();
      ready_.push_back(op);
    }
  }
}

int Proactor::start(Descriptor* d, Io_Op& op, bool write_side) {
  if (d->orphaned) {
    errno = EBADF;
    return -1;
  }
  op.in_use_ = true;
  Op_Queue& queue = write_side ? d->writes : d->reads;
  bool& ready = write_side ? d->writable : d->readable;
  queue.push_back(&op);
  if (!ready) return 0;
  // Tried on its own side only: outside a service pass each side of a descriptor is not ready
  // or has nothing queued, unless the descriptor waits for the next turn anyway. A descriptor
  // out of attempts in this pass waits for the next turn.
  if (d->pass != pass_) {
    d->pass = pass_;
    d->attempts = 0;
  }
  if (d->attempts < max_attempts_per_pass) {
    ++d->attempts;
    ++d->refs;  // an operation leaving its queue may detach the last stream
    serve_queue(d, queue, ready);
    release(d);
  } else if (!d->deferred) {
    defer(d);
  }
  return 0;
}

void Proactor::move_out(Io_Op& kept) {
  ready_.replace(&kept, kept.moved_out());
  kept.in_use_ = false;
}

void Proactor::cancel(Descriptor* d, const void* owner, int error) {
  ++d->refs;  // a leaving operation may detach the last reference
  for (auto* queue : {&d->reads, &d->writes}) {
    // From the front each time: leaving may change the queue.
    for (Io_Op* op = first_of(*queue, owner); op; op = first_of(*queue, owner)) {
      queue->remove(op);
      op->fail(error);
      op->leave();
      ready_.push_back(op);
    }
  }
  release(d);
}

bool Proactor::cancel(Descriptor* d, Io_Op* op, int error) {
  for (auto* queue : {&d->reads, &d->writes}) {
    if (!queue->remove(op)) continue;
    op->fail(error);
    op->leave();  // may free d: nothing of it is touched after this
    ready_.push_back(op);
    return true;
  }
  return false;
}

void Proactor::service(Descriptor* d) {
  ++d->refs;  // an operation leaving its queue may detach the last stream
  service_side(d, d->reads, d->readable);
  service_side(d, d->writes, d->writable);
  release(d);
}

void Proactor::serve_queue(Descriptor* d, Op_Queue& queue, bool& ready) {
  do {
    Io_Op* op = queue.front();
    if (!op->handler_alive()) {
      drop_front(queue);
      continue;
    }
    Io_Status status = op->perform(d->fd);
    if (status != Io_Status::done) {
      ready = false;
      if (status == Io_Status::retry_later) pause(d);
      return;
    }
    queue.pop_front();
    op->leave();
    ready_.push_back(op);
  } while (ready && !queue.empty());
}

void Proactor::drop_front(Op_Queue& queue) {
  Io_Op* op = queue.pop_front();
  op->leave();
  op->drop();
}

void Proactor::pause(Descriptor* d) {
  schedule_internal(resource_pause, [this, key = key_of(d)] {
    if (Descriptor* again = registered(key)) {
      again->readable = again->writable = true;
      service(again);
    }
    return true;
  });
}

}  // namespace proactor
