/*
 * Holds one component's thread from start-up to shutdown: the stop request merely signals, while
 * end() waits and then runs the component's release callback. A null thread pointer means there is
 * nothing left to do.
 */
#include "tessera/core/service/started_worker.h"

#include "tessera/core/kx_thread.h"
#include "tessera/core/service/service_status.h"

void Started_Worker::start(KXThread* thread, std::function<void()> release) {
  if (thread == nullptr) {
    KX_LOG_WARN(class_logger(), name_ << ": no thread was made");
    return;
  }
  thread_ = thread;
  release_ = std::move(release);
  thread_->set_running(true);
  if (!thread_->start()) KX_LOG_ERROR(class_logger(), name_ << ": the thread did not start");
}

void Started_Worker::request_stop() {
  if (thread_ != nullptr) thread_->stop();
}

bool Started_Worker::end() {
  if (thread_ == nullptr) return true;
  KXThread* thread = thread_;
  // Cleared before the wait, so that the destructor's end() neither waits again nor releases a
  // thread that timed out.
  thread_ = nullptr;
  if (!thread->terminate(end_wait_ms)) {
    KX_LOG_ERROR(class_logger(), name_ << ": the thread did not end within " << end_wait_ms << " ms; it is left");
    publish_service::note_worker_left_running();
    return false;
  }
  if (release_) release_();
  release_ = nullptr;
  return true;
}
