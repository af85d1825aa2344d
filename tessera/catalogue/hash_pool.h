// Hash_Pool: a few helper threads that join the caller in hashing the blocks of one file, so a
// large file hashes faster than one core can. A job is a function that every participant runs
// at once; it takes its own pieces of work (block numbers from a shared counter) until none is
// left, so a helper that arrives late simply finds nothing to do.
//
// Bounded: at most `threads() - 1` helpers, started on first use and ended with the process;
// a job waits only for the helpers that began it.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class Hash_Pool {
 public:
  static constexpr unsigned most_threads = 4;

  static Hash_Pool& instance();

  Hash_Pool();
  ~Hash_Pool();
  Hash_Pool(const Hash_Pool&) = delete;
  Hash_Pool& operator=(const Hash_Pool&) = delete;

  // Participants of a job, the caller included: 1 to most_threads. By default the machine's
  // cores, up to most_threads.
  unsigned threads() const;
  void set_threads(unsigned n);

  // Runs `work` on the calling thread and on up to threads() - 1 helpers; returns once the
  // caller's run and every helper's run that began have returned.
  void run(const std::function<void()>& work);

 private:
  struct Job;
  void helper_loop();
  void start_helpers(unsigned count);

  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Job>> queue_;
  std::vector<std::thread> helpers_;
  unsigned threads_;
  bool ending_ = false;
};
