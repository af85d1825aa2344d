#include "tessera/catalogue/hash_pool.h"

#include <openssl/crypto.h>

#include <algorithm>

namespace {
// OpenSSL reads its configuration on the first thread that asks for a digest, and the error
// state it makes there is never freed when that thread is a helper that ends later. Initialised
// while the program starts, before any thread exists, it belongs to the main thread, which
// OpenSSL's own clean-up frees. Helpers exist only where this file is linked, so it lives here.
[[maybe_unused]] const bool openssl_ready = OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr) == 1;
}  // namespace

struct Hash_Pool::Job {
  explicit Job(const std::function<void()>& w) : work(w) {}
  const std::function<void()>& work;  // the caller's, alive until the job is closed
  std::mutex lock;
  std::condition_variable idle;
  unsigned active = 0;
  bool closed = false;
};

Hash_Pool& Hash_Pool::instance() {
  static Hash_Pool pool;
  return pool;
}

Hash_Pool::Hash_Pool() : threads_(std::clamp(std::thread::hardware_concurrency(), 1u, most_threads)) {}

Hash_Pool::~Hash_Pool() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    ending_ = true;
  }
  wake_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

unsigned Hash_Pool::threads() const {
  std::lock_guard<std::mutex> guard(lock_);
  return threads_;
}

void Hash_Pool::set_threads(unsigned n) {
  std::lock_guard<std::mutex> guard(lock_);
  threads_ = std::clamp(n, 1u, most_threads);
}

void Hash_Pool::start_helpers(unsigned count) {
  while (helpers_.size() < count) helpers_.emplace_back([this] { helper_loop(); });
}

void Hash_Pool::run(const std::function<void()>& work) {
  auto job = std::make_shared<Job>(work);
  unsigned helpers = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    helpers = threads_ - 1;
    start_helpers(helpers);
    for (unsigned i = 0; i < helpers; ++i) queue_.push_back(job);
  }
  for (unsigned i = 0; i < helpers; ++i) wake_.notify_one();
  work();
  std::unique_lock<std::mutex> guard(job->lock);
  job->closed = true;
  job->idle.wait(guard, [&] { return job->active == 0; });
}

void Hash_Pool::helper_loop() {
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock<std::mutex> guard(lock_);
      wake_.wait(guard, [this] { return ending_ || !queue_.empty(); });
      if (ending_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    {
      std::lock_guard<std::mutex> guard(job->lock);
      if (job->closed) continue;
      ++job->active;
    }
    job->work();
    std::lock_guard<std::mutex> guard(job->lock);
    if (--job->active == 0) job->idle.notify_all();
  }
}
