/*
 * Runs the virtual body on POSIX threads and tracks each one in a list until it is joined. A
 * worker reports its end in two steps, body_done when run has ended and finished as its last act,
 * and only finished workers are joined. One condition variable carries both the stop event and the
 * workers' ends, so its waits test a predicate. Joining happens in start, terminate and the
 * destructor.
 */
#include "tessera/core/kx_thread.h"

#include "platform/logging/log.h"
#include "tessera/core/kx_queue.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <limits.h>
#include <memory>
#include <unistd.h>

namespace {

log4cplus::Logger& thread_logger() {
  static log4cplus::Logger logger = kxlog::get("KXThread");
  return logger;
}

}  // namespace

KXThread::KXThread(int32_t stack_size) : stack_size_(stack_size) {}

KXThread::~KXThread() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (const Worker& w : workers_) {
    if (!w.body_done) {
      KX_LOG_ERROR(thread_logger(), "thread object destroyed while its thread runs");
      KX_ASSERT(w.body_done);
    }
  }
  // Threads past their body only log and leave: let them.
  changed_.wait(lock, [this] { return all_finished_locked(); });
  reap_finished_locked();
}

bool KXThread::start(bool force) {
  if (started_.load() && !force) return false;
  if (stack_size_ < 0) stack_size_ = 0;

  // Held across pthread_create, so the new thread cannot mark its worker done before the handle is
  // stored and this function has finished with the list.
  std::unique_lock<std::mutex> lock(mutex_);
  reap_finished_locked();
  stop_signalled_ = false;
  has_stop_event_ = true;
  Worker& worker = workers_.emplace_back();
  auto args = std::make_unique<Start_Args>(Start_Args{this, &worker});

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (stack_size_ > 0) {
    size_t size = static_cast<size_t>(stack_size_);
    // pthread_attr_setstacksize rejects a size below PTHREAD_STACK_MIN, so smaller requests are
    // raised to it.
    if (size < static_cast<size_t>(PTHREAD_STACK_MIN)) size = static_cast<size_t>(PTHREAD_STACK_MIN);
    pthread_attr_setstacksize(&attr, size);
  }
  // Set before the thread exists; set afterwards, it could overwrite the false stored by a body
  // that ended quickly.
  started_.store(true);
  const int rc = pthread_create(&worker.handle, &attr, &KXThread::thread_proc, args.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    workers_.pop_back();
    // After a failed forced start the flag stays true if an earlier thread is still in its body.
    started_.store(std::any_of(workers_.begin(), workers_.end(), [](const Worker& w) { return !w.body_done; }));
    KX_LOG_ERROR(thread_logger(), "cannot create thread: " << std::strerror(rc));
    return false;
  }
  args.release();  // the new thread owns it now
  return true;
}

void KXThread::stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stop_signalled_ = true;
  changed_.notify_all();
}

bool KXThread::wait_for_stop(uint32_t timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!has_stop_event_) {
    KX_LOG_ERROR(thread_logger(), "wait m_stop_event error : " << "no stop event (thread never started)");
    return true;
  }
  // Asked between every hashed block and file: a question, not a wait.
  if (timeout_ms == 0) return stop_signalled_;
  // A worker's end also notifies changed_, so the predicate keeps such a wake-up from passing for
  // a stop.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return stop_signalled_; });
}

bool KXThread::terminate(uint32_t wait_ms) {
  running_.store(false);
  std::unique_lock<std::mutex> lock(mutex_);
  stop_signalled_ = true;
  changed_.notify_all();
  // The wait releases mutex_, which the workers need to mark themselves finished. A body that
  // terminates its own object waits the full time and gets false.
  const bool ended = changed_.wait_for(lock, std::chrono::milliseconds(wait_ms), [this] { return all_finished_locked(); });
  reap_finished_locked();
  if (!ended) KX_LOG_WARN(thread_logger(), "thread did not stop within " << wait_ms << " ms");
  return ended;
}

int32_t KXThread::queue_capacity() const { return queue_info_ ? queue_info_->capacity() : 0; }

int32_t KXThread::queue_size() const { return queue_info_ ? queue_info_->size() : 0; }

void* KXThread::thread_proc(void* arg) {
  std::unique_ptr<Start_Args> args(static_cast<Start_Args*>(arg));
  args->self->body(*args->worker);
  return nullptr;
}

void KXThread::body(Worker& worker) {
  KX_LOG_DEBUG(thread_logger(), "Thread id: " << ::gettid());
  // An exception leaving a thread's start function would end the whole process.
  try {
    run();
  } catch (const std::exception& e) {
    KX_LOG_ERROR(thread_logger(), "Thread exception: " << e.what());
  } catch (...) {
    KX_LOG_ERROR(thread_logger(), "Unknown exception in thread");
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    worker.body_done = true;
  }
  started_.store(false);
  KX_LOG_ERROR(thread_logger(), "thread exit");
  // Last touch of the object: after this the owner may join and destroy it.
  std::lock_guard<std::mutex> lock(mutex_);
  worker.finished = true;
  changed_.notify_all();
}

// Joins the threads that have left their body (their join returns at once).
bool KXThread::all_finished_locked() const {
  // True for an empty list, so terminate on an object never started returns true without waiting.
  return std::all_of(workers_.begin(), workers_.end(), [](const Worker& w) { return w.finished; });
}

void KXThread::reap_finished_locked() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->finished) {
      // Joining under mutex_ cannot deadlock: the worker set finished in its last locked section
      // and does not need the lock again.
      pthread_join(it->handle, nullptr);
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}
