/*
 * Turns paths into file objects with CID and size on a worker thread, and passes them on from the
 * event loop. A walk request becomes paths, each path becomes a result, and publish_file_object
 * sends the front result to the hand-off. The three queues and stopping_ share one lock, and
 * whoever adds work wakes the worker after releasing it. Work queued before init waits until the
 * worker starts; fini drops what is queued and joins the worker, after which init can start a new
 * one.
 */
#include "tessera/catalogue/publisher.h"

#include "platform/proactor/proactor.h"
#include "tessera/catalogue/file_list_updater.h"
#include "tessera/catalogue/file_object_database.h"
#include "tessera/catalogue/publisher_event.h"
#include "tessera/catalogue/scanstat.h"
#include "tessera/catalogue/seed_file_list.h"
#include "tessera/catalogue/seed_file_list_loader.h"

#include <set>

Publisher& Publisher::instance() {
  static Publisher* publisher = new Publisher(nullptr, [](const std::vector<Pub_Path_Entry>& entries,
                                                          std::uint32_t pending) {
    FileListUpdater::instance().add_dir_files(entries, pending);
  });
  return *publisher;
}

Publisher::Publisher(proactor::Proactor* loop, Hand_Off hand_off)
    : proactor::Handler(loop), loop_(loop), hand_off_(std::move(hand_off)) {}

Publisher::~Publisher() { fini(); }

void Publisher::init() {
  KX_LOG_DEBUG(class_logger(), "init.");
  if (worker_.joinable()) return;
  proactor::Proactor& loop = loop_ != nullptr ? *loop_ : *proactor::Proactor::instance();
  timer_ = loop.schedule_repeating_timer(*this, nullptr, ACE_Time_Value(0, timer_interval_ms * 1000));
  {
    // Both stop flags are reset before the thread starts; with stopping_ still set from an earlier
    // fini, svc would return at once.
    Critical_Section_Guard guard(File_Object_Database::lock());
    stopping_ = false;
  }
  stop_walk_ = false;
  worker_ = std::thread([this] { svc(); });
}

void Publisher::fini() {
  if (!worker_.joinable()) return;
  proactor::Proactor& loop = loop_ != nullptr ? *loop_ : *proactor::Proactor::instance();
  if (timer_ >= 0) loop.cancel_timer(timer_);
  timer_ = -1;
  {
    // The queues are emptied and stopping_ set under one hold of the lock, so the worker can't see
    // the emptied queues without also seeing the flag.
    Critical_Section_Guard guard(File_Object_Database::lock());
    results_.clear();
    paths_.clear();
    walks_.clear();
    stopping_ = true;
  }
  // A walk runs without the lock, so it has this atomic flag of its own to poll. The join comes
  // after the lock is released, because the worker needs the lock to notice the stop.
  stop_walk_ = true;
  wake_.notify_all();
  worker_.join();
  KX_LOG_INFO(class_logger(), "fini.");
}

void Publisher::add_files(const std::vector<std::string>& paths) {
  {
    Critical_Section_Guard guard(File_Object_Database::lock());
    for (const std::string& path : paths) {
      if (!path.empty()) paths_.push_back(path);
    }
  }
  wake_.notify_all();
}

int Publisher::add_publish_dir(const std::vector<Pub_Path_Entry>& entries, SeedFileList& live) {
  Walk request{{}, &live};
  for (const Pub_Path_Entry& entry : entries) {
    if (!entry.path.empty()) request.entries.push_back(entry);
  }
  const int taken = static_cast<int>(request.entries.size());
  if (taken == 0) return 0;
  {
    Critical_Section_Guard guard(File_Object_Database::lock());
    walks_.push_back(std::move(request));
  }
  wake_.notify_all();
  return taken;
}

void Publisher::walk(const Walk& request) {
  SeedFileListLoader::Stop_Scope scope([this] { return stop_walk_.load(); });
  std::vector<std::string> files;
  for (const Pub_Path_Entry& entry : request.entries) {
    if (entry.is_dir != 0) {
      std::string dir = entry.path;
      // back() needs a non-empty path, which holds because add_publish_dir drops entries without
      // one. "/media" becomes "/media/".
      if (dir.back() != '/') dir += '/';
      SeedFileListLoader::collect_candidate_files(dir, files, true);
    } else {
      files.push_back(entry.path);
    }
  }
  // A stopped walk may have gathered only part of the files, so nothing of it is queued.
  if (stop_walk_) return;
  // Being a set, it queues a file once even when it is both listed by name and found under a
  // listed directory, and the paths go to the worker in sorted order.
  std::set<std::string> unloaded;
  SeedFileListLoader::filter_unloaded_files(files, *request.live, unloaded);
  KX_LOG_INFO(class_logger(), "publish request: " << files.size() << " files found, " << unloaded.size() << " new");
  if (unloaded.empty()) {
    scanstat::instance().set_scan_stat(SCAN_IDLE);
    return;
  }
  add_files(std::vector<std::string>(unloaded.begin(), unloaded.end()));
}

int Publisher::pop_result(File_Object& out) const {
  Critical_Section_Guard guard(File_Object_Database::lock());
  if (results_.empty()) return -1;
  out = results_.front();
  return 0;
}

void Publisher::remove_first_result() {
  Critical_Section_Guard guard(File_Object_Database::lock());
  if (!results_.empty()) results_.pop_front();
}

std::uint32_t Publisher::get_result_count() const {
  Critical_Section_Guard guard(File_Object_Database::lock());
  return static_cast<std::uint32_t>(results_.size() + paths_.size());
}

void Publisher::publish_file_object() {
  File_Object first;
  if (pop_result(first) != 0) return;
  // The GCID stays behind: seed-file creation finds it in the file-object table.
  std::vector<Pub_Path_Entry> entries{{0, first.get_path()}};
  // Removed before counting, so the file being handed over is not counted as pending: with three
  // results and two paths queued, the hand-off gets 4. It is called without the lock held.
  remove_first_result();
  const std::uint32_t pending = get_result_count();
  if (hand_off_) hand_off_(entries, pending);
}

void Publisher::handle_time_out(const ACE_Time_Value&, const void*) {
  // The answer is copied out so that the event is dispatched with the lock released; listeners may
  // call back into methods that take it.
  bool waiting = false;
  {
    Critical_Section_Guard guard(File_Object_Database::lock());
    waiting = !results_.empty();
  }
  if (!waiting) return;
  Publisher_Event event;
  dispatch_event(&event);
}

void Publisher::svc() {
  Critical_Section_Mutex& lock = File_Object_Database::lock();
  for (;;) {
    std::string path;
    std::vector<Walk> walks;
    {
      Critical_Section_Guard guard(lock);
      // The wait releases the mutex that the guard holds and takes it again before returning, so
      // the guard still unlocks it correctly. The condition also covers work queued before the
      // wait began.
      wake_.wait(lock, [this] { return stopping_ || !paths_.empty() || !walks_.empty(); });
      if (stopping_) return;
      // Walks go before waiting paths, one per round, so a new request is searched before the
      // remaining files are hashed.
      if (!walks_.empty()) {
        walks.push_back(std::move(walks_.front()));
        walks_.pop_front();
      } else {
        // The path is copied and stays at the front while it is hashed, which keeps it in
        // get_result_count. Other threads only append, so the front is still this path at
        // pop_front unless fini cleared the list.
        path = paths_.front();
      }
    }
    if (!walks.empty()) {
      walk(walks.front());
      continue;
    }
    File_Object object;
    object.set_path(path);
    object.compute_cid();
    object.compute_size();
    Critical_Section_Guard guard(lock);
    // fini may have emptied paths_ during the hashing; returning here drops the object and keeps
    // pop_front from running on an empty list.
    if (stopping_) return;
    results_.push_back(object);
    paths_.pop_front();
  }
}
