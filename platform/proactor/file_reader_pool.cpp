/*
 * Reader threads take jobs from one queue in submission order, run them without holding the lock
 * and post them to the loop. An owner stays listed as running from the moment its job leaves the
 * queue until that job has been posted, and cancel waits for that listing to go.
 */
#include "platform/proactor/file_reader_pool.h"

#include "platform/proactor/proactor.h"

#include <algorithm>

namespace proactor {

File_Reader_Pool::File_Reader_Pool(Proactor& proactor, int threads) : proactor_(proactor) {
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

File_Reader_Pool::~File_Reader_Pool() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  wanted_.notify_all();
  for (auto& t : threads_) t.join();
  for (File_Job* job : queue_) delete job;
}

void File_Reader_Pool::submit(std::unique_ptr<File_Job> job) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    queue_.push_back(job.release());
  }
  wanted_.notify_one();
}

void File_Reader_Pool::cancel(const void* owner) {
  std::vector<File_Job*> cancelled;
  {
    std::unique_lock<std::mutex> guard(lock_);
    for (auto it = queue_.begin(); it != queue_.end();) {
      if ((*it)->owner() == owner) {
        cancelled.push_back(*it);
        it = queue_.erase(it);
      } else {
        ++it;
      }
    }
    finished_.wait(guard, [&] { return std::find(running_.begin(), running_.end(), owner) == running_.end(); });
  }
  for (File_Job* job : cancelled) {
    job->cancelled();
    proactor_.deliver(std::unique_ptr<Completion>(job));
  }
}

void File_Reader_Pool::work() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    wanted_.wait(guard, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    File_Job* job = queue_.front();
    queue_.pop_front();
    // Listed under the same lock hold as the pop, so cancel finds a job either queued or running.
    running_.push_back(job->owner());
    guard.unlock();
    job->run();
    // Read before posting, since the loop may destroy the job at once.
    const void* owner = job->owner();
    proactor_.post_completion(std::unique_ptr<Completion>(job));
    guard.lock();
    // Erases a single entry: an owner with two running jobs is listed twice, and cancel waits for
    // both.
    running_.erase(std::find(running_.begin(), running_.end(), owner));
    finished_.notify_all();
  }
}

}  // namespace proactor
