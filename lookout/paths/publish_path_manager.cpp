/*
 * Keeps the listed publish folders with their figures under list_lock_, and a map of figures for
 * folders at any depth under counts_lock_. Folders enter through add_path_info, which checks for
 * overlap, counts, and checks again before it appends. A change of the seed records arrives
 * through the hook set by follow and runs update_publish_path_info, which builds a fresh map from
 * the records and the snapshot rows and swaps it in. Real counts, made by add_path and by the
 * recount thread, rewrite the snapshot rows that later counts read.
 */
#include "lookout/paths/publish_path_manager.h"

#include "common/config/config_reader.h"
#include "lookout/core/app_paths.h"
#include "lookout/core/console_utility.h"
#include "lookout/core/media_folder.h"
#include "lookout/core/monitor_settings.h"
#include "lookout/core/seed_file_manager.h"
#include "lookout/sqlite/quma_sql.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string_view>

namespace {

constexpr const char* k_dir_list_key = "seedhost.seedfile.dir.list";
constexpr const char* k_ext_key = "seedhost.seedfile.ext";
constexpr const char* k_pubdir_key = "seedhost.scan.pubdir";

std::mutex instance_lock;
std::unique_ptr<CPublishPathManager> instance_manager;
std::atomic<CPublishPathManager*> instance_pointer{nullptr};
// The manager whose recount hook is set, so that another one's end leaves it alone.
std::atomic<CPublishPathManager*> hook_owner{nullptr};

// "/a//" becomes "/a", and "/" becomes empty, which is how is_bad_name comes to refuse the root:
// check_path strips before it asks.
std::string without_trailing_slashes(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

bool is_bad_name(const std::string& name) {
  return name.empty() || name.find_first_of("|\r\n") != std::string::npos;
}

// The closing '/' keeps neighbours apart: rows below "/a/" do not include "/ab/x.rm". An empty
// folder gives "/".
std::string folder_text(const std::string& dir) { return !dir.empty() && dir.back() == '/' ? dir : dir + '/'; }

// The folders that count a file: its listed folder (when it has one), then its own folder and
// each folder above it until the listed folder, or up to the top.
template <class Visit>
void for_each_counted_folder(std::string_view file, std::string_view root, Visit&& visit) {
  // For "/m/a/b/x.rm" with root "/m" the visits are "/m", "/m/a/b", "/m/a"; the climb stops at the
  // root, so it is not visited twice. Without a root they are "/m/a/b", "/m/a", "/m", and the
  // climb ends when the text runs empty, so "/" itself is not visited.
  if (!root.empty()) visit(root);
  std::string_view::size_type cut = file.rfind('/');
  if (cut == std::string_view::npos) return;
  std::string_view dir = file.substr(0, cut);
  while (!dir.empty() && dir != root) {
    visit(dir);
    cut = dir.rfind('/');
    if (cut == std::string_view::npos) break;
    dir = dir.substr(0, cut);
  }
}

}  // namespace

// The lock is held through construction, so two first callers cannot build two managers. follow()
// is called here and not by the constructor, so a manager built directly over another store leaves
// the process-wide hook alone until told to follow.
CPublishPathManager& CPublishPathManager::instance() {
  std::lock_guard<std::mutex> hold(instance_lock);
  if (!instance_manager) {
    instance_manager = std::make_unique<CPublishPathManager>(CMonitorSettings::instance());
    instance_manager->follow();
    instance_pointer.store(instance_manager.get(), std::memory_order_release);
  }
  return *instance_manager;
}

void CPublishPathManager::destroy() {
  // Declared outside the inner block so that the manager is deleted after instance_lock is
  // released: its destructor waits for the recount thread, and that wait must not hold up the
  // lock.
  std::unique_ptr<CPublishPathManager> manager;
  {
    std::lock_guard<std::mutex> hold(instance_lock);
    instance_pointer.store(nullptr, std::memory_order_release);
    manager = std::move(instance_manager);
  }
}

CPublishPathManager::CPublishPathManager(CMonitorSettings& store) : store_(store), recount_thread_(*this) {
  KX_LOG_TRACE(class_logger(), "create");
  const std::string dir_list = store_.get_string(k_dir_list_key, "");
  // Lowered once here, because counted_type lowers a file's extension before it looks it up in
  // this list.
  split_string(to_lower(store_.get_string(k_ext_key, ".rm|.rmvb|.wmv")), "|", extensions_);
  app_paths().extensions = extensions_;

  std::vector<std::string> dirs;
  split_string(dir_list, "|", dirs);
  // The last argument is false, so start-up counts snapshot rows instead of walking the disk. The
  // result is not used: a bad name, or a folder overlapping an earlier one, does not enter the
  // list.
  for (const std::string& dir : dirs) add_path_info(dir, nullptr, nullptr, false);

  const std::string pubdir = read_auto_publish_path();
  // pubdir_ is set only when the folder was listed on account of this setting. If the saved list
  // already holds it, the add returns k_already_listed, pubdir_ stays empty, and save_path_list
  // goes on saving the folder.
  if (!pubdir.empty() && add_path_info(pubdir, nullptr, nullptr, false) == k_no_conflict) {
    mutex_guard hold(list_lock_);
    pubdir_ = pubdir;
  }
}

std::string CPublishPathManager::read_auto_publish_path() {
  ConfigReader seedhost(ConfigReader::console);
  if (!seedhost.load(app_file("../conf/seedhost.conf"))) return {};
  // Every trailing '/' goes, not just one: the list keeps its folders so, and a value written
  // with two would otherwise be listed yet not recognised.
  return without_trailing_slashes(seedhost.get_string(k_pubdir_key, ""));
}

CPublishPathManager::~CPublishPathManager() {
  KX_LOG_TRACE(class_logger(), "delete");
  // compare_exchange_strong needs a variable for the expected value and overwrites it on failure,
  // hence the copy of `this`.
  CPublishPathManager* self = this;
  if (following_ && hook_owner.compare_exchange_strong(self, nullptr)) CSeedFileManager::set_recount_hook(nullptr);
  recount_thread_.stop();
}

// The hook keeps a bare `this`, so it must be cleared before the manager goes; hook_owner records
// whose hook it is, so that the destructor can tell.
void CPublishPathManager::follow(CSeedFileManager* seeds) {
  seeds_ = seeds;
  following_ = true;
  hook_owner.store(this);
  CSeedFileManager::set_recount_hook([this](CSeedFileManager& changed) { update_publish_path_info(changed); });
}

// Without a manager given to follow(), the process-wide one is looked up at each call. The result
// can be null, so callers test it before use.
CSeedFileManager* CPublishPathManager::seeds() const { return seeds_ != nullptr ? seeds_ : CSeedFileManager::existing(); }

// With "/m/a" listed, "/m/a/" gives k_already_listed, "/m" gives k_contains_listed and "/m/a/b"
// gives k_inside_listed. The first listed folder that conflicts decides. `conflict` is written
// only then: a bad name returns before the list is read and leaves it as it was.
int CPublishPathManager::check_path(const std::string& path, std::string* conflict) const {
  const std::string p = without_trailing_slashes(path);
  if (is_bad_name(p)) return k_bad_name;
  mutex_guard hold(list_lock_);
  for (const PublishPathInfo& info : paths_) {
    int result = k_no_conflict;
    if (p == info.path) {
      result = k_already_listed;
    } else if (is_sub_path(p, info.path)) {
      result = k_contains_listed;
    } else if (is_sub_path(info.path, p)) {
      result = k_inside_listed;
    }
    if (result != k_no_conflict) {
      if (conflict != nullptr) *conflict = info.path;
      return result;
    }
  }
  return k_no_conflict;
}

// The first check spares the count for a path that is refused anyway. The second runs under the
// same hold of list_lock_ as the append, and it is the one that keeps the list free of overlaps.
// check_path takes list_lock_ again inside that hold, so the `mutex` type has to allow its owner
// to lock it twice.
int CPublishPathManager::add_path_info(const std::string& path, PublishPathInfo* added, std::string* conflict,
                                       bool real) {
  int result = check_path(path, conflict);
  if (result != k_no_conflict) return result;
  PublishPathInfo info;
  info.path = without_trailing_slashes(path);
  // Counted without the lock: a real count walks the disk.
  info.total = get_path_file_count(info.path, real);
  mutex_guard hold(list_lock_);
  // Another thread may have listed an overlapping folder meanwhile.
  result = check_path(info.path, conflict);
  if (result != k_no_conflict) return result;
  paths_.push_back(info);
  if (added != nullptr) *added = info;
  return k_no_conflict;
}

int CPublishPathManager::add_path(const std::string& path, PublishPathInfo* added, std::string* conflict) {
  const int result = add_path_info(path, added, conflict, true);
  if (result == k_no_conflict) save_path_list();
  return result;
}

// The path is compared as given, without stripping: "/a/" does not remove a listed "/a".
int CPublishPathManager::remove_path(const std::string& path) {
  {
    mutex_guard hold(list_lock_);
    auto at = std::find_if(paths_.begin(), paths_.end(), [&](const PublishPathInfo& info) { return info.path == path; });
    if (at == paths_.end()) return 0;
    paths_.erase(at);
    // Forgotten along with the folder, so that the same folder added later by hand is saved like
    // the others.
    if (pubdir_ == path) pubdir_.clear();
  }
  deleteDBFilesUnder(folder_text(path));
  // After the list lock is released: the seed records' removal recounts, which takes the seed
  // lock first.
  if (CSeedFileManager* records = seeds()) records->remove_records_under(path);
  save_path_list();
  return 0;
}

int CPublishPathManager::get_publish_paths(std::vector<std::string>& out) const {
  mutex_guard hold(list_lock_);
  for (const PublishPathInfo& info : paths_) {
    KX_LOG_DEBUG(class_logger(), "publishi_path:" << info.path);
    out.push_back(info.path);
  }
  return 0;
}

std::vector<PublishPathInfo> CPublishPathManager::get_path_infos() const {
  mutex_guard hold(list_lock_);
  return paths_;
}

std::vector<std::string> CPublishPathManager::listed_paths() const {
  std::vector<std::string> out;
  mutex_guard hold(list_lock_);
  out.reserve(paths_.size());
  for (const PublishPathInfo& info : paths_) out.push_back(info.path);
  return out;
}

int CPublishPathManager::save_path_list() {
  std::vector<std::string> saved;
  {
    mutex_guard hold(list_lock_);
    std::vector<std::string> listed;
    // get_publish_paths locks list_lock_ again; the outer hold makes the copied list and pubdir_
    // belong to the same moment.
    get_publish_paths(listed);
    // The auto-publish folder belongs to the publish service's own settings.
    for (std::string& path : listed) {
      // With "/a" and "/p" listed and pubdir_ equal to "/p", the stored text is "/a".
      if (path != pubdir_) saved.push_back(std::move(path));
    }
  }
  const std::string joined = join_strings(saved, "|");
  KX_LOG_DEBUG(class_logger(), "path_lis=" << joined);
  store_.set_string(k_dir_list_key, joined);
  store_.save();
  return 0;
}

// A path that cannot be split, or has no extension, counts as media. Otherwise the extension is
// matched without regard to case, so "X.RMVB" matches ".rmvb".
bool CPublishPathManager::counted_type(const std::string& path) const {
  std::string folder, name, extension;
  if (!split_path(path, folder, name, extension)) return true;
  if (extension.empty()) return true;
  return std::find(extensions_.begin(), extensions_.end(), to_lower(extension)) != extensions_.end();
}

// Listed folders do not overlap, so at most one root can hold the path and the first hit is the
// answer.
std::string CPublishPathManager::root_of(const std::vector<std::string>& roots, const std::string& path) {
  for (const std::string& root : roots) {
    if (is_sub_path(root, path)) return root;
  }
  return {};
}

// With no seed manager there is nothing to count as published: the listed folders' published
// counts go to 0 and the folder map is emptied, while the listed folders' totals stay.
void CPublishPathManager::update_publish_path_info() {
  if (CSeedFileManager* records = seeds()) {
    update_publish_path_info(*records);
    return;
  }
  clear_published_counts();
  clear_path_infos();
}

void CPublishPathManager::update_publish_path_info(const CSeedFileManager& seeds) {
  KX_LOG_TRACE(class_logger(), "update_publish_path_info() m_seedfile_list.size()=" << seeds.record_count());
  // A copy, so the list can change while the pass runs. The indexes below refer to this copy and
  // are matched back to paths_ by folder name at the end.
  const std::vector<std::string> roots = listed_paths();
  std::vector<std::uint32_t> root_published(roots.size(), 0);
  std::map<std::string, PathCount> fresh;

  // One pass over the records under the seed lock, in memory only. Records come in path order,
  // so the files of one folder follow each other and share its listed folder and chain.
  std::string last_folder = "\n";  // no folder holds a line break
  // An index equal to roots.size() means that no listed folder holds the file.
  std::size_t last_root = roots.size();
  // These pointers stay valid while `fresh` grows, because a std::map does not move its nodes on
  // insertion.
  std::vector<PathCount*> chain;
  const std::uint64_t version = seeds.for_each_record([&](const SeedFileRecord& record) {
    if (!counted_type(record.path)) return;
    const std::string_view path = record.path;
    const std::string_view folder = path.substr(0, path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/'));
    if (folder != last_folder) {
      last_folder.assign(folder);
      last_root = roots.size();
      for (std::size_t i = 0; i < roots.size(); ++i) {
        if (is_sub_path(roots[i], record.path)) {
          last_root = i;
          break;
        }
      }
      chain.clear();
      const std::string_view root = last_root < roots.size() ? std::string_view(roots[last_root]) : std::string_view();
      for_each_counted_folder(path, root,
                              [&](std::string_view dir) { chain.push_back(&fresh.try_emplace(std::string(dir)).first->second); });
    }
    // Tested after the chain is built, so folders holding only unpublished records still enter
    // `fresh` and get a total. With root "/m", "/m/a/x.rm" in state 2 and "/m/b/y.rm" in state 1,
    // the published counts are 1 for "/m", 1 for "/m/a" and 0 for "/m/b".
    if (record.state != 2) return;
    if (last_root < roots.size()) ++root_published[last_root];
    for (PathCount* count : chain) ++count->published;
  });

  // Totals: one range query per outermost folder, each row counted in every folder above it.
  std::vector<std::string> tops;
  for (const auto& [dir, count] : fresh) {
    bool inside = false;
    // Looks for any counted folder above this one. If `fresh` holds "/m", "/m/a" and "/n/b", the
    // tops are "/m" and "/n/b": querying "/m/a" as well would count its rows twice. The test cut >
    // 0 also keeps cut - 1 from wrapping round.
    for (std::string::size_type cut = dir.rfind('/'); cut != std::string::npos && cut > 0 && !inside;
         cut = dir.rfind('/', cut - 1)) {
      inside = fresh.count(dir.substr(0, cut)) != 0;
    }
    if (!inside) tops.push_back(dir);
  }
  for (const std::string& top : tops) {
    std::string row_folder = "\n";
    std::vector<PathCount*> row_chain;
    visitDBFilesUnder(folder_text(top), [&](std::string_view row) {
      const std::string_view folder = row.substr(0, row.rfind('/'));
      if (folder != row_folder) {
        row_folder.assign(folder);
        row_chain.clear();
        // Climbs from the row's folder to the top and keeps the folders found in `fresh`. For top
        // "/m" and row "/m/a/c/x.rm" it tries "/m/a/c", "/m/a" and "/m"; a folder without records
        // is passed over, yet the row still counts for those above it.
        for (std::string_view dir = folder; dir.size() >= top.size();) {
          auto at = fresh.find(std::string(dir));
          if (at != fresh.end()) row_chain.push_back(&at->second);
          const std::string_view::size_type cut = dir.rfind('/');
          if (cut == std::string_view::npos) break;
          dir = dir.substr(0, cut);
        }
      }
      for (PathCount* count : row_chain) ++count->total;
    });
  }

  {
    // Both locks are held over the version test and both updates, so a slow recount of older
    // records cannot overwrite part of a newer result. With counts_version_ at 7, a pass over
    // version 6 is dropped, while another pass over version 7 is taken and brings in fresh totals.
    mutex_guard list_hold(list_lock_);
    mutex_guard counts_hold(counts_lock_);
    // A recount of a later set of records is in already.
    if (version < counts_version_) return;
    counts_version_ = version;
    counts_.swap(fresh);
    for (PublishPathInfo& info : paths_) {
      auto at = std::find(roots.begin(), roots.end(), info.path);
      // A folder listed after `roots` was copied took no part in this pass and shows 0 until the
      // next one. The listed folders' own totals are not touched here.
      info.published = at == roots.end() ? 0 : root_published[static_cast<std::size_t>(at - roots.begin())];
    }
  }
  KX_LOG_TRACE(class_logger(), "update_publish_path_info() exit");
}

bool CPublishPathManager::get_path_info(const std::string& dir, PathCount& out) {
  KX_LOG_TRACE(class_logger(), "get_path_info " << dir);
  {
    mutex_guard hold(counts_lock_);
    auto at = counts_.find(dir);
    if (at != counts_.end()) {
      out = at->second;
      return true;
    }
  }
  PathCount counted;
  counted.total = get_path_file_count(dir, false);
  mutex_guard hold(counts_lock_);
  // try_emplace keeps an entry that another thread stored during the query; overwriting it would
  // replace its published count with the 0 held here.
  out = counts_.try_emplace(dir, counted).first->second;
  return true;
}

std::uint32_t CPublishPathManager::get_path_file_count(const std::string& dir, bool real, const Stop_Request& stopped) {
  const auto start = std::chrono::steady_clock::now();
  const std::string folder = folder_text(dir);
  std::uint32_t count = 0;
  // A real count replaces the tree's rows as a whole, so files gone from the disk leave the
  // snapshot too. A stopped walk still returns the number of files it reached.
  if (real) {
    std::vector<std::string> files;
    const bool complete = count_media_files(dir, files, stopped);
    count = static_cast<std::uint32_t>(files.size());
    // A walk cut short would drop the rows of what it did not reach.
    if (complete) replaceDBFilesUnder(folder, files);
  } else {
    // A database that cannot be read counts 0.
    if (!visitDBFilesUnder(folder, [&count](std::string_view) { ++count; })) count = 0;
  }
  const auto cost = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  KX_LOG_TRACE(class_logger(), (real ? "real search " : "sql search ")
                                   << dir << " and get_path_file_count: " << count << ", cost " << cost.count() << "ms");
  return count;
}

// The queries run on a copy of the list, before the lock is taken. Totals are then matched by
// name: a folder removed meanwhile is ignored, and one added meanwhile keeps the total it was
// added with.
void CPublishPathManager::recount_totals() {
  const std::vector<std::string> roots = listed_paths();
  std::vector<std::uint32_t> totals;
  totals.reserve(roots.size());
  for (const std::string& root : roots) totals.push_back(get_path_file_count(root, false));
  mutex_guard hold(list_lock_);
  for (PublishPathInfo& info : paths_) {
    auto at = std::find(roots.begin(), roots.end(), info.path);
    if (at != roots.end()) info.total = totals[static_cast<std::size_t>(at - roots.begin())];
  }
}

void CPublishPathManager::clear_published_counts() {
  mutex_guard hold(list_lock_);
  for (PublishPathInfo& info : paths_) info.published = 0;
}

// Listed folders do not overlap, so the sums count no file twice.
void CPublishPathManager::get_totals(std::uint32_t& total, std::uint32_t& published) const {
  total = 0;
  published = 0;
  mutex_guard hold(list_lock_);
  for (const PublishPathInfo& info : paths_) {
    total += info.total;
    published += info.published;
  }
}

// counts_version_ is kept, so a recount of older records that finishes after the clearing is still
// refused.
void CPublishPathManager::clear_path_infos() {
  KX_LOG_TRACE(class_logger(), "clear_path_infos()");
  mutex_guard hold(counts_lock_);
  counts_.clear();
}

// A folder already in the map only has its published count raised, and only for a published file;
// its total stays. A folder not yet there enters with its snapshot total and a published count of
// 1 or 0.
void CPublishPathManager::update_path_info(const std::string& file, bool is_published) {
  KX_LOG_TRACE(class_logger(), "updatePathInfo: " << file << ", is_published: " << (is_published ? 1 : 0));
  if (!counted_type(file)) {
    KX_LOG_TRACE(class_logger(), file << " is not valid vedio type,do nothing now");
    return;
  }
  const std::string root = root_of(listed_paths(), file);
  std::vector<std::string> chain;
  for_each_counted_folder(file, root, [&](std::string_view dir) { chain.emplace_back(dir); });

  // Totals of folders not yet counted are queried without the lock.
  std::map<std::string, std::uint32_t> totals;
  {
    mutex_guard hold(counts_lock_);
    for (const std::string& dir : chain) {
      if (counts_.count(dir) == 0) totals[dir] = 0;
    }
  }
  for (auto& [dir, total] : totals) total = get_path_file_count(dir, false);

  mutex_guard hold(counts_lock_);
  for (const std::string& dir : chain) {
    auto at = counts_.find(dir);
    if (at == counts_.end()) {
      auto known = totals.find(dir);
      counts_.emplace(dir, PathCount{known != totals.end() ? known->second : get_path_file_count(dir, false),
                                     is_published ? 1u : 0u});
    } else if (is_published) {
      ++at->second.published;
      KX_LOG_TRACE(class_logger(), at->second.published << " published files in " << dir);
    }
  }
}

// Walks with an explicit stack instead of recursion, so deep trees do not use up the call stack.
// Each pending entry ends in '/', so names are appended to it directly. A stopped walk leaves in
// `out` what it had found.
bool CPublishPathManager::count_media_files(const std::string& dir, std::vector<std::string>& out,
                                            const Stop_Request& stopped) const {
  std::vector<std::string> pending{folder_text(dir)};
  while (!pending.empty()) {
    // Moved out before the listing starts, because the callback pushes to `pending` and could
    // relocate or replace the element.
    const std::string prefix = std::move(pending.back());
    pending.pop_back();
    const bool complete = list_media_folder(prefix, extensions_, [&](Media_Entry kind, const std::string& name) {
      if (stopped && stopped()) return false;
      if (kind == Media_Entry::folder) {
        pending.push_back(prefix + name + '/');
      } else {
        out.push_back(prefix + name);
      }
      return true;
    });
    if (!complete) return false;
  }
  return true;
}

// Waits with queue_lock_ held, so queue_path_update cannot start another recount until the running
// one has ended.
void CPublishPathManager::stop_recount() {
  std::lock_guard<std::mutex> hold(queue_lock_);
  recount_thread_.stop();
}

void CPublishPathManager::queue_path_update(const std::vector<std::string>& dirs) {
  std::lock_guard<std::mutex> hold(queue_lock_);
  // The test and the start share one hold of queue_lock_, so two callers cannot both find the
  // thread idle. The test must come before set_paths, because a running recount reads its folder
  // list without a lock.
  if (!recount_thread_.is_finished()) {
    KX_LOG_DEBUG(class_logger(), "a recount runs: the new one is dropped");
    return;
  }
  recount_thread_.set_paths(dirs);
  try {
    recount_thread_.start();
  } catch (const std::logic_error& e) {
    KX_LOG_WARN(class_logger(), e.what());
  }
}
