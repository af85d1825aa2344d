// The service thread as the publish service runs it: the process's event loop on a thread of
// its own, and the seed-file channel connected so that each posted record is handed to that
// loop, where the catalogue adds it (code 7) or removes it (code 8) as the result channel's
// handlers do, with the catalogue file saved and the publish database rows committed after each
// batch. The publishing benchmark uses it too.
#pragma once

#include "platform/proactor/completion.h"
#include "platform/proactor/proactor.h"
#include "tessera/catalogue/catalogue_channel.h"
#include "tessera/catalogue/catalogue_file_saver.h"
#include "tessera/catalogue/published_rows_committer.h"
#include "tessera/catalogue/seed_file_channel.h"
#include "tessera/catalogue/seed_file_list.h"
#include "tests/support/wait_for.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace publishing_test {

class Service_Loop {
 public:
  struct Post {
    int code;
    std::string path;
  };

  // Tests save the catalogue file 50 ms after a change; the benchmark passes the service's delay.
  explicit Service_Loop(SeedFileList& catalogue, const std::string& catalogue_file = "../dat/seedfiles.dat",
                        const ACE_Time_Value& save_delay = ACE_Time_Value(0, 50 * 1000))
      : catalogue_(catalogue), loop_(*proactor::Proactor::instance()),
        saver_(catalogue, catalogue_file, save_delay, &loop_),
        committer_(catalogue, ACE_Time_Value(0, Published_Rows_Committer::default_delay_ms * 1000), &loop_) {
    Seed_File_Channel::connect([this](int code, std::unique_ptr<SeedFileInfo> record) { post(code, std::move(record)); },
                               catalogue_);
    thread_ = std::thread([this] { loop_.run_event_loop(); });
  }

  ~Service_Loop() {
    Seed_File_Channel::disconnect();
    // Every post is handled before the loop ends, so none is left for a later test's loop.
    wait_until([this] { return handled_ == posted_; });
    run([this] {
      saver_.flush();
      committer_.flush();
    });
    loop_.end_event_loop();
    thread_.join();
    loop_.reset_event_loop();
  }

  Service_Loop(const Service_Loop&) = delete;
  Service_Loop& operator=(const Service_Loop&) = delete;

  // Runs `work` on the loop thread and waits for it.
  void run(std::function<void()> work) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    loop_.post_completion(std::make_unique<Call>([work = std::move(work), done] {
      work();
      done->set_value();
    }));
    finished.wait();
  }

  // Keeps the loop thread busy, as a long piece of work would, until `done` holds or the limit
  // has passed; returns at once.
  void stall(std::function<bool()> done, int limit_ms) {
    loop_.post_completion(std::make_unique<Call>([done = std::move(done), limit_ms] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
      while (!done() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }));
  }

  // Polls `done` every 10 ms, up to the limit; whether it held.
  static bool wait_until(const std::function<bool()>& done, int limit_seconds = 30) {
    return kxtest::wait_for(done, std::chrono::seconds(limit_seconds));
  }

  // Every record posted so far, in order.
  std::vector<Post> posts() const {
    std::lock_guard<std::mutex> lock(lock_);
    return posts_;
  }
  // True once every post has been handled on the loop.
  bool idle() const { return handled_ == posted_; }

  proactor::Proactor& loop() { return loop_; }
  // Commits the waiting publish database rows now, on the loop; whether that succeeded.
  bool commit_rows() {
    bool done = false;
    run([this, &done] { done = committer_.flush(); });
    return done;
  }

 private:
  class Call : public proactor::Completion {
   public:
    explicit Call(std::function<void()> f) : f_(std::move(f)) {}
    void complete() override { f_(); }

   private:
    std::function<void()> f_;
  };

  void post(int code, std::unique_ptr<SeedFileInfo> record) {
    {
      std::lock_guard<std::mutex> lock(lock_);
      posts_.push_back({code, record ? record->path : std::string()});
    }
    ++posted_;
    std::shared_ptr<SeedFileInfo> held(record.release());
    loop_.post_completion(std::make_unique<Call>([this, code, held] {
      if (code == Seed_File_Channel::add_one_seed_file) {
        catalogue_channel::handle_filelist_addonefile(catalogue_, held.get(), saver_);
      } else if (code == Seed_File_Channel::del_one_seed_file) {
        catalogue_channel::handle_filelist_delonefile(catalogue_, held.get(), saver_);
      }
      ++handled_;
    }));
  }

  SeedFileList& catalogue_;
  proactor::Proactor& loop_;
  Catalogue_File_Saver saver_;
  Published_Rows_Committer committer_;
  std::thread thread_;
  mutable std::mutex lock_;
  std::vector<Post> posts_;
  std::atomic<int> posted_{0};
  std::atomic<int> handled_{0};
};

}  // namespace publishing_test
