// The small pool of threads that runs file reads for the event loop; each finished read goes
// back to the loop as a posted completion.
#pragma once

#include "platform/proactor/completion.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace proactor {

class Proactor;

class File_Job : public Completion {
 public:
  explicit File_Job(const void* owner) : owner_(owner) {}
  // The blocking read, on a reader thread.
  virtual void run() = 0;
  // Marks the job cancelled before it ran.
  virtual void cancelled() = 0;
  const void* owner() const { return owner_; }

 private:
  const void* owner_;
};

class File_Reader_Pool {
 public:
  File_Reader_Pool(Proactor& proactor, int threads);
  // Stops the threads after the reads they run; queued jobs are dropped undelivered.
  ~File_Reader_Pool();

  void submit(std::unique_ptr<File_Job> job);
  // Loop thread: owner's queued jobs complete with ECANCELED; returns once none of owner's jobs
  // is running any more, so that nothing writes into owner's blocks afterwards.
  void cancel(const void* owner);

 private:
  void work();

  Proactor& proactor_;
  std::mutex lock_;                     // guards every field below
  std::condition_variable wanted_;      // a job was queued or the pool stops
  std::condition_variable finished_;    // a running job finished
  std::deque<File_Job*> queue_;         // not started yet, in submission order
  std::vector<const void*> running_;    // owners of the jobs being run
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace proactor
