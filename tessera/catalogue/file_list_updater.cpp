/*
 * Turns queued requests and a periodic time-out into cycles of work on one thread. Callers first
 * store their paths, entries or directory list under lock_ and then raise the event under
 * event_lock_; the event carries no data, so this order matters. run() takes the event, and
 * run_cycle() moves each kind of work out under the lock before the slow part begins. Deletions
 * are posted before the view of the catalogue is taken, and the adding, publishing and rescan
 * steps of a cycle share that view and one pair of result lists.
 */
#include "tessera/catalogue/file_list_updater.h"

#include "tessera/catalogue/forbid_filelist.h"
#include "tessera/catalogue/fresh_records.h"
#include "tessera/catalogue/held_files.h"
#include "tessera/catalogue/loaded_files.h"
#include "tessera/catalogue/scanstat.h"
#include "tessera/catalogue/seed_file_channel.h"
#include "tessera/catalogue/seed_file_info.h"
#include "tessera/catalogue/seed_file_list.h"
#include "tessera/catalogue/seed_file_list_loader.h"
#include "common/text_helpers.h"
#include "tessera/core/path_helpers.h"
#include "tessera/core/seed_host_app.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>

namespace {

// True only when the path is known not to exist: a file that cannot be looked at for another
// reason (no access to a folder on the way, an I/O error) may come back, and unpublishing it
// would drop its records with their adverts and totals.
bool is_gone(const std::string& path) {
  struct stat st{};
  // ENOTDIR means that a folder on the way is no longer a folder, so nothing can lie below it.
  // stat() follows links, so a link whose target is missing counts as gone too.
  return ::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// How often a wait for work looks at the stop request.
constexpr auto kStopPoll = std::chrono::milliseconds(100);

std::vector<std::string> split_dirs(const std::string& dir_list) {
  std::vector<std::string> dirs;
  split_by(dir_list, ';', dirs);
  return dirs;
}

}  // namespace

FileListUpdater& FileListUpdater::instance() {
  static FileListUpdater* updater = new FileListUpdater(live_seedfile_list());
  return *updater;
}

FileListUpdater::FileListUpdater(SeedFileList& live) : live_(live) {
  SeedHostApp& app = SeedHostApp::instance();
  const int hours = app.get_int("seedhost.seedfile.index.sync.interval.hours", 2);
  // Counted in 64 bits and held at the largest u32: some large hour counts would wrap to 0
  // seconds, which turns the updater off.
  const std::int64_t seconds = static_cast<std::int64_t>(hours) * 3600;
  // 2 hours give 7200 s; 0 or a negative count gives 0, on which run() returns at once. 1193047
  // hours would be 4294969200 s, just above the largest u32 (4294967295), and are held at that.
  sync_interval_ = hours > 0 ? static_cast<std::uint32_t>(std::min<std::int64_t>(seconds, UINT32_MAX)) : 0;
  recursive_ = app.get_int("seedhost.seedfile.dir.load.recursive", 1) == 1;
  check_md5_ = app.get_int("seedhost.seedfile.dir.load.checkmd5.enabled", 0) == 1;
  loaded_index_file_ = app.get_string("seedhost.seedfile.last.loaded.indexfile", "../stat/last_loaded_seedfiles");
  dir_list_ = app.get_string("seedhost.seedfile.dir.list", "");
  pub_dirs_ = split_dirs(dir_list_);
}

// Called here and not left to the base class, whose destructor runs only after the members that
// run() uses are destroyed.
FileListUpdater::~FileListUpdater() { terminate(); }

void FileListUpdater::set_scan_event() {
  {
    // The flag changes under the lock that wait_for_work() holds while testing it, so the change
    // cannot slip in between its test and its sleep. Several calls before the thread takes the
    // flag merge into one wake-up, which is enough because a cycle empties whole queues.
    std::lock_guard<std::mutex> guard(event_lock_);
    scan_event_ = true;
  }
  event_changed_.notify_all();
}

void FileListUpdater::add_dir_files(const std::vector<Pub_Path_Entry>& entries, std::uint32_t pending) {
  {
    Critical_Section_Guard guard(lock_);
    files_to_publish_.insert(files_to_publish_.end(), entries.begin(), entries.end());
    // The entries are appended but the count is replaced: it is what the caller still holds now,
    // and run() reports idle only when it is 0 and the queue is empty.
    pending_ = pending;
  }
  ForbidFilelist::instance().load();
  set_scan_event();
}

void FileListUpdater::request_scan_dir(const std::string& dir_list, bool rescan) {
  {
    Critical_Section_Guard guard(lock_);
    dir_list_ = dir_list;
    // The joined and the split form of the list change under one hold of the lock, so that the
    // rescan, which uses the first, and is_in_pub_dir_list(), which uses the second, go by the
    // same directories.
    pub_dirs_ = split_dirs(dir_list);
    rescan_ = rescan;
  }
  ForbidFilelist::instance().load();
  set_scan_event();
}

bool FileListUpdater::is_in_pub_dir_list(const std::string& path) const {
  // "/pub/../etc/x.rm" begins with "/pub/" and lies outside it: compared resolved.
  const std::string file = normal_path(path);
  Critical_Section_Guard guard(lock_);
  for (std::string dir : pub_dirs_) {
    dir = normal_path(dir);
    // The closing slash keeps similar names apart: with "/pub" listed, "/pub/a.rm" matches "/pub/"
    // while "/public/a.rm" does not.
    if (dir.empty() || dir.back() != '/') dir += '/';
    if (file.compare(0, dir.size(), dir) == 0) return true;
  }
  return false;
}

void FileListUpdater::add_pub_files(std::list<std::string>& paths) {
  for (std::string& path : paths) path = normal_path(path);
  {
    Critical_Section_Guard guard(lock_);
    // Moves the nodes without copying and leaves the caller's list empty. The paths were
    // normalised before the lock was taken, so it is held only for this short step.
    files_to_add_.splice(files_to_add_.end(), paths);
  }
  ForbidFilelist::instance().load();
  set_scan_event();
}

void FileListUpdater::delete_pub_files(std::list<std::string>& paths) {
  for (std::string& path : paths) path = normal_path(path);
  ForbidFilelist& forbidden = ForbidFilelist::instance();
  // Read before the paths are added below, since a later reading would drop them again.
  forbidden.load();
  {
    Critical_Section_Guard guard(lock_);
    // Has to come before the splice, which empties the list. The paths are forbidden before the
    // thread is woken to delete them.
    for (const std::string& path : paths) forbidden.add(path);
    files_to_delete_.splice(files_to_delete_.end(), paths);
  }
  set_scan_event();
}

void FileListUpdater::notify_main_thread_delonefile(std::unique_ptr<SeedFileInfo> record) {
  KX_LOG_INFO(class_logger(), "notify_main_thread_delonefile ptr1=" << static_cast<const void*>(record.get()));
  Seed_File_Channel::post(Seed_File_Channel::del_one_seed_file, std::move(record));
}

void FileListUpdater::dump_loaded_index(const Loaded_Files* loaded, const Loaded_Files* candidates) const {
  KX_LOG_DEBUG(class_logger(), "try to dump seedfiles index to " << loaded_index_file_);
  if (loaded == nullptr || loaded_index_file_.empty()) return;
  // Written aside and renamed over the old file, so a reader never sees half of it.
  const std::string temporary = loaded_index_file_ + ".tmp";
  std::FILE* out = std::fopen(temporary.c_str(), "w");
  if (out == nullptr) {
    KX_LOG_WARN(class_logger(), "can not open seedfile index file '" << loaded_index_file_ << "' in write mode!");
    return;
  }
  bool ok = loaded->dump(out);
  // The call stands before "&& ok" here and in the next lines so that it runs even after an
  // earlier failure; for fclose() this also releases the handle. Its result counts because
  // buffered data may fail to reach the disk only at closing.
  ok = std::fputs("\n\n========================================================\n\n", out) >= 0 && ok;
  if (candidates != nullptr) ok = candidates->dump(out) && ok;
  ok = std::fclose(out) == 0 && ok;
  // The rename is tried only when every write succeeded; otherwise the temporary file is removed
  // and the former index stays in place.
  if (!ok || std::rename(temporary.c_str(), loaded_index_file_.c_str()) != 0) {
    KX_LOG_WARN(class_logger(), "can not write seedfile index file '" << loaded_index_file_ << "'");
    std::remove(temporary.c_str());
  }
}

FileListUpdater::Wake FileListUpdater::wait_for_work() {
  // Counted from the start of this wait, so each cycle restarts the interval: with 7200 s, a
  // command after 7000 s puts the next time-out 7200 s after the end of its cycle. The steady
  // clock keeps changes of the system time out of it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(sync_interval_);
  std::unique_lock<std::mutex> lock(event_lock_);
  for (;;) {
    // Tested before the deadline, so when both are due the command wins.
    if (scan_event_) {
      scan_event_ = false;
      return Wake::command;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return Wake::time_out;
    // The stop check runs without the event lock, so set_scan_event() is not held up by it. An
    // event raised in this gap stays in the flag, and the predicate of wait_for() sees it before
    // sleeping.
    lock.unlock();
    if (wait_for_stop(0)) return Wake::stop;
    lock.lock();
    event_changed_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(deadline - now, kStopPoll),
                            [this] { return scan_event_; });
  }
}

void FileListUpdater::run() {
  if (sync_interval_ < 1) {
    KX_LOG_WARN(class_logger(), "filelist update interval is " << sync_interval_
                                    << ", so update handler will not run!");
    return;
  }
  // Lives as long as the loop, so that the loading calls of run_cycle() can ask whether this
  // thread has to stop.
  SeedFileListLoader::Stop_Scope stop_scope([this] { return wait_for_stop(0); });
  while (!wait_for_stop(0)) {
    {
      Critical_Section_Guard guard(lock_);
      // While files are queued or the caller still holds some, the state of the last cycle stands,
      // so a publishing job in several parts does not look idle between them.
      if (files_to_publish_.empty() && pending_ == 0) scanstat::instance().set_scan_stat(SCAN_IDLE);
    }
    const Wake wake = wait_for_work();
    if (wake == Wake::stop) break;
    if (wake == Wake::time_out) {
      KX_LOG_DEBUG(class_logger(), "scan dir because of time out !!");
      Critical_Section_Guard guard(lock_);
      // The interval sets the same flag as a command does, so run_cycle() needs only one path for
      // a rescan.
      rescan_ = true;
    } else {
      KX_LOG_DEBUG(class_logger(), "scan dir because of cmd event !!");
    }
    run_cycle();
  }
  KX_LOG_WARN(class_logger(), "filelist updater stopped!");
}

void FileListUpdater::log_totals(const Loaded_Files& loaded, const Loaded_Files& candidates) const {
  KX_LOG_INFO(class_logger(), "Total loaded " << loaded.count_loaded() << " seedfiles and " << candidates.count_loaded()
                                              << " candidate files.");
}

void FileListUpdater::drop_vanished_files(const std::string& dir_list, const Held_Files& held) const {
  for (std::string dir : split_dirs(dir_list)) {
    // back() in the next line needs a non-empty string.
    if (dir.empty()) continue;
    if (dir.back() != '/') dir += '/';
    // Listing a directory needs read permission and looking at its entries needs execute
    // permission, so both are asked for.
    if (!is_directory(dir) || ::access(dir.c_str(), R_OK | X_OK) != 0) continue;
    for (const Held_Files::File& file : held.starting_with(dir)) {
      if (!is_parent_path(dir, file.path) || !is_gone(file.path)) continue;
      KX_LOG_INFO(class_logger(), "file '" << file.path << "' is gone from the publish directory, unpublish it.");
      // The view holds no records, so the current one is fetched now; a path that no longer has
      // one is passed over.
      if (std::optional<SeedFileInfo> record = held.fetch(file.path)) {
        notify_main_thread_delonefile(std::make_unique<SeedFileInfo>(std::move(*record)));
      }
    }
  }
}

void FileListUpdater::run_cycle() {
  scanstat& stat = scanstat::instance();
  // The files this cycle meets first look for their directories' settings files as they are
  // now, each folder once in the cycle; a settings file read before keeps its values.
  SeedHostApp::instance().begin_dynamic_config_scan();
  // Records of the last cycle's posts that the catalogue never took.
  Fresh_Records::clear();
  auto loaded = std::make_unique<Loaded_Files>();
  auto candidates = std::make_unique<Loaded_Files>();

  bool have_deletions = false;
  {
    Critical_Section_Guard guard(lock_);
    have_deletions = !files_to_delete_.empty();
  }
  if (have_deletions) {
    KX_LOG_DEBUG(class_logger(), "begin delete pubfile...");
    stat.set_scan_stat(SCAN_SCANNING);
    std::list<std::string> paths;
    {
      Critical_Section_Guard guard(lock_);
      // The swap leaves an empty queue, so callers can add paths while the records are looked up;
      // those wait for the next cycle, which their own event starts.
      paths.swap(files_to_delete_);
    }
    // Each record as the catalogue holds it now, one at a time.
    for (const std::string& path : paths) {
      // A path for which the catalogue has no record is dropped without a message.
      if (std::optional<SeedFileInfo> record = live_.record_of(path)) {
        notify_main_thread_delonefile(std::make_unique<SeedFileInfo>(std::move(*record)));
      }
    }
    KX_LOG_DEBUG(class_logger(), "end delete pubfile.");
  }

  // What the loading steps know of the catalogue: its paths and states, taken after the
  // deletions were posted.
  const Held_Files held(live_);
  KX_LOG_INFO(class_logger(), "run(), the catalogue holds " << held.size() << " files");

  std::map<std::string, FileLoadFlags> to_add;
  {
    Critical_Section_Guard guard(lock_);
    // The map folds a path queued twice into one entry and hands the paths on in sorted order.
    for (const std::string& path : files_to_add_) to_add[path] = FileLoadFlags{check_md5_ ? std::uint8_t{1} : std::uint8_t{0}, 1};
    files_to_add_.clear();
  }
  if (!to_add.empty()) {
    KX_LOG_DEBUG(class_logger(), "begin add pubfile...");
    stat.set_scan_stat(SCAN_SCANNING);
    // The check passed in takes lock_ by itself for each path, so other threads can queue work
    // while the files load.
    SeedFileListLoader::rescan_files(to_add, *loaded, *candidates, held,
                                     [this](const std::string& path) { return is_in_pub_dir_list(path); });
    KX_LOG_DEBUG(class_logger(), "end add pubfile.");
  }

  std::vector<Pub_Path_Entry> to_publish;
  {
    Critical_Section_Guard guard(lock_);
    to_publish.swap(files_to_publish_);
  }
  if (!to_publish.empty()) {
    KX_LOG_DEBUG(class_logger(), "begin to publish file: ");
    stat.set_scan_stat(SCAN_SCANNING);
    SeedFileListLoader::publish_files(to_publish, *loaded, *candidates, held);
    stat.set_scan_stat(SCAN_IDS_READY);
    dump_loaded_index(loaded.get(), candidates.get());
    log_totals(*loaded, *candidates);
    KX_LOG_DEBUG(class_logger(), "end to publish file: ");
  }

  bool rescan = false;
  std::string dir_list;
  {
    Critical_Section_Guard guard(lock_);
    // Flag and list are taken under one hold of the lock, so a new request cannot pair its flag
    // with the old list. The flag is cleared before the scan, so a request made during it is kept
    // for the next cycle.
    rescan = rescan_;
    rescan_ = false;
    dir_list = dir_list_;
  }
  if (rescan) {
    KX_LOG_DEBUG(class_logger(), "begin scan dirs... dirs: " << dir_list);
    stat.set_scan_stat(SCAN_SCANNING);
    SeedFileListLoader::load_seedfiles_from_dir_list(dir_list, *loaded, *candidates, held, recursive_);
    // Asks the disk about each held file instead of going by what the scan met, so a scan that
    // ended early does not unpublish files that still exist.
    drop_vanished_files(dir_list, held);
    stat.set_scan_stat(SCAN_IDS_READY);
    dump_loaded_index(loaded.get(), candidates.get());
    log_totals(*loaded, *candidates);
    KX_LOG_DEBUG(class_logger(), "end scan dirs.");
  }
  // New and removed files have only been posted by now, so this count may not reflect them yet.
  KX_LOG_INFO(class_logger(), "g_seedfiles_list count: " << live_.count_loaded());
}
