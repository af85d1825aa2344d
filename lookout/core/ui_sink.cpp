#include "lookout/core/ui_sink.h"

#include <condition_variable>
#include <mutex>

namespace {

struct Slot {
  std::mutex lock;
  std::condition_variable idle;
  UiSink* sink = nullptr;
  int calls = 0;  // calls in progress
};

Slot& slot() {
  static Slot s;
  return s;
}

// Runs `call` on the sink, counted as in progress, without holding the lock: calls from
// several threads do not wait for each other, only clearing waits for them.
template <class Call>
bool with_sink(Call&& call) {
  Slot& s = slot();
  UiSink* sink = nullptr;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.sink == nullptr) return false;
    sink = s.sink;
    ++s.calls;
  }
  struct Done {
    Slot& s;
    ~Done() {
      std::lock_guard<std::mutex> hold(s.lock);
      if (--s.calls == 0) s.idle.notify_all();
    }
  } done{s};
  call(*sink);
  return true;
}

}  // namespace

void ui_sink::set(UiSink* sink) {
  Slot& s = slot();
  std::unique_lock<std::mutex> hold(s.lock);
  // A replaced sink is gone for callers once this returns, as with clear.
  s.sink = sink;
  s.idle.wait(hold, [&s] { return s.calls == 0; });
}

void ui_sink::clear() { set(nullptr); }

bool ui_sink::present() {
  Slot& s = slot();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.sink != nullptr;
}

bool ui_sink::refresh_path_info() {
  return with_sink([](UiSink& sink) { sink.refresh_path_info(); });
}

bool ui_sink::update_publish_progress(const PublishProgress& progress) {
  return with_sink([&progress](UiSink& sink) { sink.update_publish_progress(progress); });
}

bool ui_sink::sync_seed_file_info() {
  return with_sink([](UiSink& sink) { sink.sync_seed_file_info(); });
}
