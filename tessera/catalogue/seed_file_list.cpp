// SeedFileList: indexes, lookups, changes and the catalogue-wide passes.
#include "tessera/catalogue/seed_file_list.h"

#include "tessera/catalogue/file_util.h"
#include "tessera/catalogue/fresh_records.h"
#include "tessera/catalogue/seed_file_list_loader.h"
#include "common/text_helpers.h"
#include "tessera/core/seed_host_app.h"
#include "tessera/hub/resource_report_handler.h"

#include <algorithm>
#include <cstring>

namespace {

// Exactly id.size() bytes are read, so the pointer must cover a whole id and must not be null;
// first_of_cid tests for null before it comes here.
SeedFileList::Id to_id(const std::uint8_t* bytes) {
  SeedFileList::Id id{};
  std::memcpy(id.data(), bytes, id.size());
  return id;
}

// The length is passed along because an id is raw binary: a zero byte inside it would end a string
// built from the pointer alone.
std::string id_string(const std::array<std::uint8_t, 20>& id) {
  return std::string(reinterpret_cast<const char*>(id.data()), id.size());
}

}  // namespace

// The list is built by the first call, which C++ lets happen only once even when several threads
// arrive together.
SeedFileList& live_seedfile_list() {
  static SeedFileList list;
  return list;
}

SeedFileList& candidate_seedfile_list() {
  static SeedFileList list;
  return list;
}

// Rows are batched from the start: insert_movie and delete_movie only queue up behind the commit
// that rows_changed schedules or makes.
SeedFileList::SeedFileList(std::string database_path)
    : database_path_(std::move(database_path)), published_(std::make_unique<Published_Database>()) {
  published_->set_batching(true);
}

// Only the source is locked, since nobody else can see the list being built. The copy gets a
// Published_Database of its own and takes over neither the download counting nor the commit
// schedule.
SeedFileList::SeedFileList(const SeedFileList& other) : published_(std::make_unique<Published_Database>()) {
  published_->set_batching(true);
  Critical_Section_Guard guard(other.lock_);
  loaded_count_ = other.loaded_count_;
  published_count_ = other.published_count_;
  cid_index_ = other.cid_index_;
  m_seedfile_list = other.m_seedfile_list;
  // The path index cannot be copied like the CID index: its keys are views into the source's path
  // strings and would dangle once the source changes. It is built anew over the copied records.
  index_all_paths();
  total_score_ = other.total_score_;
  next_key_ = other.next_key_;
  database_path_ = other.database_path_;
}

// Replaces the records, their indexes, the counters and the key sequence. The download counting,
// the commit schedule, the database path and the open database stay those of this list.
SeedFileList& SeedFileList::operator=(const SeedFileList& other) {
  if (this == &other) return *this;
  // Copied under the source's lock alone, then moved in under ours: never both locks at once.
  SeedFileList copy(other);
  Critical_Section_Guard guard(lock_);
  // The path index names the records' own paths: both move together, their nodes unchanged.
  cid_index_ = std::move(copy.cid_index_);
  path_index_ = std::move(copy.path_index_);
  m_seedfile_list = std::move(copy.m_seedfile_list);
  total_score_ = copy.total_score_;
  next_key_ = copy.next_key_;
  loaded_count_ = copy.loaded_count_;
  published_count_ = copy.published_count_;
  return *this;
}

SeedFileList::~SeedFileList() = default;

// Null switches download counting off; each use tests the pointer first. The object is not deleted
// here, so it has to outlive its use by this list.
void SeedFileList::set_download_counting(Download_Counting* counting) {
  Critical_Section_Guard guard(lock_);
  counting_ = counting;
}

// --- Lookups ---

SeedFileInfo* SeedFileList::find_locked(const std::string& path) {
  // The caller holds lock_. The path leads to a key and the key to the record, so a lookup takes
  // two steps; the pointer returned leads into the map itself and not to a copy.
  auto at = path_index_.find(path);
  if (at != path_index_.end()) {
    auto record = m_seedfile_list.find(at->second);
    if (record != m_seedfile_list.end()) return &record->second;
  }
  KX_LOG_DEBUG(class_logger(), "can't find item,compare path is:" << path);
  return nullptr;
}

// The lock is released on return, so the pointer is good only until the record is removed or the
// list is cleared or assigned. A caller that needs a lasting value takes record_of, which copies
// under the lock.
SeedFileInfo* SeedFileList::find_by_path(const std::string& path) {
  Critical_Section_Guard guard(lock_);
  return find_locked(path);
}

SeedFileInfo* SeedFileList::find_published_by_path(const std::string& path) {
  Critical_Section_Guard guard(lock_);
  SeedFileInfo* record = find_locked(path);
  if (record != nullptr && record->is_published()) return record;
  if (record != nullptr) KX_LOG_DEBUG(class_logger(), "can't find item,compare path is:" << path);
  return nullptr;
}

// True only for a path that is held with a mid other than MID_NOT_LOADED; a record kept as not to
// be loaded counts as absent here.
bool SeedFileList::holds_loaded(const std::string& path) const {
  Critical_Section_Guard guard(lock_);
  auto at = path_index_.find(path);
  if (at == path_index_.end()) return false;
  auto record = m_seedfile_list.find(at->second);
  return record != m_seedfile_list.end() && !record->second.is_not_to_be_loaded();
}

// Several records may share a CID, and only the first index entry is looked at. Callers hold lock_
// and test size and publication state on that one record; they do not go on to its equals.
SeedFileInfo* SeedFileList::first_of_cid(const std::uint8_t* cid) {
  if (cid == nullptr) return nullptr;
  const Id id = to_id(cid);
  auto at = cid_index_.lower_bound(id);  // the first of its equals
  // lower_bound stops at the first id that is not smaller, which may be a different and larger
  // one, so the id itself is compared as well.
  if (at == cid_index_.end() || at->first != id) return nullptr;
  auto record = m_seedfile_list.find(at->second);
  return record == m_seedfile_list.end() ? nullptr : &record->second;
}

SeedFileInfo* SeedFileList::find_published(std::uint64_t filesize, const std::uint8_t* cid) {
  Critical_Section_Guard guard(lock_);
  SeedFileInfo* record = first_of_cid(cid);
  return record != nullptr && record->filesize == filesize && record->is_published() ? record : nullptr;
}

SeedFileInfo* SeedFileList::find_published_by_cid(const std::uint8_t* cid) {
  Critical_Section_Guard guard(lock_);
  SeedFileInfo* record = first_of_cid(cid);
  return record != nullptr && record->is_published() ? record : nullptr;
}

void SeedFileList::get_loaded_files(std::vector<SeedFileInfo>& out) const {
  out.clear();
  // Only a size hint: the lock is free between this count and the pass below, so the number copied
  // may differ and the vector then grows as usual.
  out.reserve(static_cast<std::size_t>(count_loaded()));
  for_each_loaded([&out](const SeedFileInfo& record) { out.push_back(record); });
}

// Visits keys from `from` up to but not including `until`, and returns the key at which `visit`
// said false, so that a long pass can be split up and resumed there. With keys 10, 12 and 20, from
// 10 until 20 visits 10 and 12 and returns nothing when both answer true.
std::optional<std::uint32_t> SeedFileList::visit_from(std::uint32_t from,
                                                      const std::function<bool(const SeedFileInfo&)>& visit,
                                                      std::uint32_t until) const {
  Critical_Section_Guard guard(lock_);
  for (auto at = m_seedfile_list.lower_bound(from); at != m_seedfile_list.end() && at->first < until; ++at) {
    if (!visit(at->second)) return at->first;
  }
  return std::nullopt;
}

// New records get this key or a higher one, so passing it as `until` to visit_from leaves out
// whatever is added after the call.
std::uint32_t SeedFileList::next_key() const {
  Critical_Section_Guard guard(lock_);
  return next_key_;
}

// The callback runs with the lock held, so a slow one keeps other threads waiting, and it must not
// add or remove records, which could invalidate the iteration.
void SeedFileList::for_each_record(const std::function<void(const SeedFileInfo&)>& visit) const {
  Critical_Section_Guard guard(lock_);
  // In key order: going by the path index would look every record up, and hold the lock longer.
  for (const auto& [key, record] : m_seedfile_list) visit(record);
}

void SeedFileList::for_each_loaded(const std::function<void(const SeedFileInfo&)>& visit) const {
  for_each_record([&visit](const SeedFileInfo& record) {
    if (!record.is_not_to_be_loaded()) visit(record);
  });
}

// Returns a copy made under the lock, which stays usable whatever happens to the catalogue
// afterwards. A path that is not held gives nullopt.
std::optional<SeedFileInfo> SeedFileList::record_of(const std::string& path) const {
  Critical_Section_Guard guard(lock_);
  auto at = path_index_.find(path);
  if (at == path_index_.end()) return std::nullopt;
  return m_seedfile_list.at(at->second);
}

// The output is emptied first, so a path that is not held leaves it empty. For a directory the
// match is on the text alone, without the is_parent_path test that change_under adds.
void SeedFileList::get_seed_infos(bool is_dir, const std::string& path, std::vector<SeedFileInfo>& out) const {
  out.clear();
  Critical_Section_Guard guard(lock_);
  if (!is_dir) {
    auto at = path_index_.find(path);
    if (at != path_index_.end()) out.push_back(m_seedfile_list.at(at->second));
    return;
  }
  // The paths that begin with the text sort together, from the text itself onwards. Counted
  // first: a directory may hold most of the catalogue, and a growing copy would stand twice
  // in memory while it moves.
  const auto first = path_index_.lower_bound(path);
  std::size_t count = 0;
  for (auto at = first; at != path_index_.end() && at->first.starts_with(path); ++at) ++count;
  out.reserve(count);
  for (auto at = first; at != path_index_.end() && at->first.starts_with(path); ++at) {
    out.push_back(m_seedfile_list.at(at->second));
  }
}

int SeedFileList::count_published() const {
  Critical_Section_Guard guard(lock_);
  return published_count_;
}

int SeedFileList::count_loaded() const {
  Critical_Section_Guard guard(lock_);
  return loaded_count_;
}

// Keeps both counters in step with a record's mid. Whoever changes a held record's mid calls this
// with -1 before and +1 after, under the lock; a change made without the pair leaves the counters
// wrong until clear.
void SeedFileList::count(const SeedFileInfo& record, int sign) {
  if (!record.is_not_to_be_loaded()) loaded_count_ += sign;
  if (record.is_published()) published_count_ += sign;
}

std::size_t SeedFileList::size() const {
  Critical_Section_Guard guard(lock_);
  return m_seedfile_list.size();
}

std::int32_t SeedFileList::total_score() const {
  Critical_Section_Guard guard(lock_);
  return total_score_;
}

// --- Changes ---

void SeedFileList::unlink_key(Id_Index& index, const Id& id, std::uint32_t key) {
  // Records with the same CID have equal entries here, so the one with this key is searched for;
  // erasing by id would unlink the other records too.
  auto [at, end] = index.equal_range(id);
  for (; at != end; ++at) {
    if (at->second == key) {
      index.erase(at);
      return;
    }
  }
}

// The index key is a view of the path inside the stored record, not of the caller's string. The
// record must therefore be in the map already, and its path must not change while the entry
// exists.
void SeedFileList::index_path(std::uint32_t key) {
  path_index_.emplace(std::string_view(m_seedfile_list.at(key).path), key);
}

void SeedFileList::index_all_paths() {
  path_index_.clear();
  for (const auto& [key, record] : m_seedfile_list) path_index_.emplace(std::string_view(record.path), key);
}

// The single way into the maps for one record, called under lock_. The path decides: an unknown
// one gets a new key, a known one keeps its key and is overwritten. `previous` is filled only for
// Stored::replaced, so callers can undo what the old content had registered.
SeedFileList::Stored SeedFileList::store(const SeedFileInfo& record, std::uint32_t& key, SeedFileInfo& previous) {
  auto at = path_index_.find(record.path);
  if (at == path_index_.end()) {
    // Keys rise and are not reused after a removal, so a key remembered by a caller cannot come to
    // mean another file until clear starts again at 0.
    key = next_key_++;
    // The loader's note on the record's file says nothing once the record is held.
    m_seedfile_list.emplace(key, record).first->second.index_current = false;
    count(record, 1);
    cid_index_.emplace(record.cid, key);
    index_path(key);
    return Stored::added;
  }
  key = at->second;
  SeedFileInfo& stored = m_seedfile_list.at(key);
  // Equality covers file, ids, path and publication state. A record that differs only in its
  // adverts or play path is therefore a repeat, and the stored one keeps its own values.
  if (stored == record) return Stored::repeated;
  previous = stored;
  // The old state is taken out of the counters here and the new one added after the assignment,
  // because the mid may differ between them. Replacing a mid of 1 by -1 leaves the loaded count as
  // it was and lowers the published count by one.
  count(previous, -1);
  // The entry names the stored path, which the assignment replaces (an equal text).
  path_index_.erase(at);
  stored = record;
  stored.index_current = false;
  index_path(key);
  count(record, 1);
  // The key stays the same, so the CID index needs work only when the CID changed; otherwise its
  // entry already fits.
  if (previous.cid != record.cid) {
    unlink_key(cid_index_, previous.cid, key);
    cid_index_.emplace(record.cid, key);
  }
  return Stored::replaced;
}

// Everything that reads the record comes before its erasure: the counters need its mid, the CID
// index its id, and the path index holds a view of its path that would dangle once the record is
// gone. An unknown key does nothing.
void SeedFileList::remove_key(std::uint32_t key) {
  auto at = m_seedfile_list.find(key);
  if (at == m_seedfile_list.end()) return;
  count(at->second, -1);
  unlink_key(cid_index_, at->second.cid, key);
  path_index_.erase(std::string_view(at->second.path));
  m_seedfile_list.erase(at);
}

// Changes the maps only: no index record, database row or hub report is written, unlike
// add_seedfile_withinit. The dynamic configuration is loaded for a replaced record, not for a new
// one. False means the record was a repeat.
bool SeedFileList::add_seedfile_withcompare(const SeedFileInfo& record, bool load_dyn) {
  KX_LOG_INFO(class_logger(), "add seedfile!!");
  Critical_Section_Guard guard(lock_);
  std::uint32_t key = 0;
  SeedFileInfo previous;
  switch (store(record, key, previous)) {
    case Stored::added:
      KX_LOG_DEBUG(class_logger(), "m_seedfile_list.push_back succ!! and m_seedfile_list.size()= " << m_seedfile_list.size());
      return true;
    case Stored::replaced:
      KX_LOG_DEBUG(class_logger(), "m_seedfile_list.insert succ!!");
      if (load_dyn) SeedHostApp::instance().load_dynamic_config(record.path, true);
      return true;
    case Stored::repeated:
      break;
  }
  // A file that arrives again unchanged is the one already published: it stays where it is.
  KX_LOG_DEBUG(class_logger(), "repeated seedfile, catalogue unchanged: " << record.path);
  return false;
}

// A caller that knows the ".qcid" path passes it and saves working it out; with an empty one it is
// derived from the media path. When the block ids cannot be read, nothing is reported.
void SeedFileList::report_to_hubs(const SeedFileInfo& record, bool priority, const std::string& qcid) {
  const std::string path =
      qcid.empty() ? SeedFileListLoader::record_path(record.path, ".qcid", SeedFileListLoader::sysfile_folder()) : qcid;
  std::vector<std::uint8_t> bcids;
  if (!FileUtil::read_qcid_bcids(path, bcids)) return;
  report_bcids(record, priority, bcids);
}

// The ids and block ids travel as binary strings with explicit lengths. Without block ids there is
// no report at all.
void SeedFileList::report_bcids(const SeedFileInfo& record, bool priority, const std::vector<std::uint8_t>& bcids) {
  if (bcids.empty()) return;
  Resource_Report_Handler::instance()->report(id_string(record.gcid),
                                              std::string(reinterpret_cast<const char*>(bcids.data()), bcids.size()),
                                              id_string(record.cid), record.filesize, priority);
}

// The caller holds rows_lock_. On failure the database is marked stale, so the row the caller
// could not write is not lost: commit_published_rows writes the whole table once opening succeeds.
bool SeedFileList::open_database() {
  if (published_->ensure_open(database_path_)) return true;
  KX_LOG_WARN(class_logger(), "publish database '" << database_path_ << "' cannot be opened; tried again at the next change");
  // What could not be written now is written with every other row once it opens.
  published_->mark_stale();
  return false;
}

// With a callback set, row changes ask it for a later commit, so many changes can share one; with
// an empty one each change commits at once.
void SeedFileList::set_row_batching(std::function<void()> schedule_commit) {
  std::lock_guard<std::mutex> rows(rows_lock_);
  schedule_commit_ = std::move(schedule_commit);
}

void SeedFileList::rows_changed() {
  std::function<void()> schedule;
  {
    std::lock_guard<std::mutex> rows(rows_lock_);
    // Copied out and called without the lock: rows_lock_ is not recursive, and a callback that
    // commits directly would block on it in commit_published_rows.
    schedule = schedule_commit_;
  }
  if (schedule) {
    schedule();
  } else {
    commit_published_rows();
  }
}

// Returns true only when the rows were written. In the normal case the open batch is committed; a
// stale database is rewritten from the catalogue instead. rows_lock_ is let go before lock_ is
// taken and claimed again afterwards, so this function never holds both and readers do not wait
// for the database.
bool SeedFileList::commit_published_rows() {
  {
    std::lock_guard<std::mutex> rows(rows_lock_);
    if (!open_database()) return false;
    if (!published_->stale()) return published_->commit_batch() == 0;
  }
  // An earlier write failed: the catalogue's rows are written whole, taken under the catalogue's
  // lock and written outside it.
  std::vector<Published_Database::Row> all;
  {
    Critical_Section_Guard guard(lock_);
    all.reserve(m_seedfile_list.size());
    for (const auto& [key, r] : m_seedfile_list) all.push_back({id_string(r.gcid), id_string(r.cid), r.filesize, r.path});
  }
  std::lock_guard<std::mutex> rows(rows_lock_);
  return published_->rewrite(all) == 0;
}

void SeedFileList::close_published_database() {
  std::lock_guard<std::mutex> rows(rows_lock_);
  published_->close();
}

// Adds a file with all that goes with it: maps, hub report, download counting, index record,
// dynamic configuration and database row. A repeat ends right after the maps and returns false, so
// none of those are touched.
bool SeedFileList::add_seedfile_withinit(const SeedFileInfo& record, bool load_dyn) {
  KX_LOG_INFO(class_logger(), "add_seedfile_withinit entering.....");
  KX_LOG_DEBUG(class_logger(), "add file details,cid:" << record.cid_hex() << ",filesize" << record.filesize
                                   << ",filepath:" << record.path);
  // The maps change under the lock; the files, the rows and the hub report are written from a
  // copy outside it, so that readers on other threads never wait for the disk. Only this (the
  // service) thread changes the catalogue, so the copy stays what the catalogue holds.
  Stored stored = Stored::added;
  SeedFileInfo previous;
  SeedFileInfo p;
  {
    Critical_Section_Guard guard(lock_);
    std::uint32_t key = 0;
    stored = store(record, key, previous);
    if (stored == Stored::repeated) {
      KX_LOG_DEBUG(class_logger(), "repeated seedfile, catalogue unchanged: " << record.path);
      KX_LOG_INFO(class_logger(), "add_seedfile_withinit outring.....");
      return false;
    }
    SeedFileInfo& held = m_seedfile_list.at(key);
    if (held.unmanaged == 0) held.reset_block_counters();
    // The copy is taken after store and the counter reset, so what is written below matches the
    // held record, including its cleared index_current.
    p = held;
    if (stored == Stored::added) {
      KX_LOG_DEBUG(class_logger(), "add_seedfile_withinit, m_seedfile_list.push_back succ!! and m_seedfile_list.size()= "
                                       << m_seedfile_list.size());
    } else {
      KX_LOG_DEBUG(class_logger(), "add_seedfile_withinit, m_seedfile_list.insert succ!!");
    }
  }
  // Both records' names from one look at the owners, unless the loader has just written them.
  std::optional<Fresh_Records::Records> fresh = Fresh_Records::take(p);
  const Media_Record_Paths records =
      fresh ? fresh->paths : SeedFileListLoader::record_paths(p.path, SeedFileListLoader::sysfile_folder());
  if (fresh) {
    report_bcids(p, true, fresh->bcids);
  } else {
    report_to_hubs(p, true, records.qcid);
  }
  // The old registration is known by CID and size together, so a change of either leaves it
  // unreachable from the new record; it is dropped before the new one is made.
  if (counting_ != nullptr) {
    // A replaced record whose CID or size changed leaves its old registration behind otherwise.
    if (stored == Stored::replaced && (previous.cid != p.cid || previous.filesize != p.filesize)) {
      counting_->unregister_cid_downtimes(previous.cid.data(), previous.cid.size(), previous.filesize);
    }
    counting_->register_cid_downtimes(p.cid.data(), p.cid.size(), p.filesize);
  }
  // A new path's record that the loader has just written as it stands is not written again (one
  // that replaces a record is: the record it replaces may have been written since).
  const bool written = record.index_current && stored == Stored::added;
  // The flag is read from the caller's record because store has cleared it in the held one, and so
  // in the copy. A failed write is not fatal: the file stays in the catalogue and the function
  // still returns true.
  if (!written && !p.save_index(records.index)) {
    // The catalogue's own record carries the retry to the next save of the catalogue file.
    Critical_Section_Guard guard(lock_);
    // The failed write marked only the copy as stale, so the mark is carried over to the held
    // record, looked up again because the lock was released meanwhile.
    if (SeedFileInfo* held = find_locked(p.path)) held->index_stale = true;
  }
  if (load_dyn) SeedHostApp::instance().load_dynamic_config(p.path, true);
  {
    std::lock_guard<std::mutex> rows(rows_lock_);
    // If the database does not open, both row changes are skipped here; the stale mark set by
    // open_database makes the next successful commit write the whole table.
    if (open_database()) {
      // The row of the replaced content would keep offering its old GCID for this path.
      if (stored == Stored::replaced) {
        published_->delete_movie(id_string(previous.gcid), id_string(previous.cid), previous.filesize, previous.path);
      }
      published_->insert_movie(id_string(p.gcid), id_string(p.cid), p.filesize, p.path);
    }
  }
  // Called after the block above has released rows_lock_, which rows_changed takes itself.
  rows_changed();
  KX_LOG_INFO(class_logger(), "add_seedfile_withinit outring.....");
  return true;
}

// Works in stages, each under its own lock: copy the held record, delete its files, remove it from
// the maps, delete its row. Only the path of the argument selects the record; false means that
// path is not held.
bool SeedFileList::delete_seedfile_withinit(const SeedFileInfo& record) {
  KX_LOG_INFO(class_logger(), "delete_seedfile_withinit entering...");
  KX_LOG_DEBUG(class_logger(), "del file details,cid:" << record.cid_hex() << ",filesize" << record.filesize
                                   << ",filepath:" << record.path);
  if (counting_ != nullptr) counting_->unregister_cid_downtimes(record.cid.data(), record.cid.size(), record.filesize);
  // The row was written from the stored record, whose ids a caller's older copy may not share.
  SeedFileInfo stored;
  {
    Critical_Section_Guard guard(lock_);
    const SeedFileInfo* held = find_locked(record.path);
    if (held == nullptr) {
      KX_LOG_INFO(class_logger(), "delete_seedfile_withinit outing...");
      return false;
    }
    stored = *held;
  }
  // The records go while the catalogue still holds the path: a loader that waits for the path
  // to leave makes them anew only after this.
  stored.delete_sysfile_records();
  {
    Critical_Section_Guard guard(lock_);
    // Looked up afresh, since the lock was released while the files were deleted and nothing from
    // the first lookup was kept except the copy.
    auto at = path_index_.find(record.path);
    if (at != path_index_.end()) {
      m_seedfile_list.at(at->second).close_file();
      // The key goes by value, which matters because remove_key erases the very index entry that
      // `at` points to.
      remove_key(at->second);
    }
  }
  {
    std::lock_guard<std::mutex> rows(rows_lock_);
    if (open_database()) {
      published_->delete_movie(id_string(stored.gcid), id_string(stored.cid), stored.filesize, stored.path);
    }
  }
  rows_changed();
  KX_LOG_INFO(class_logger(), "delete_seedfile_withinit outing...");
  return true;
}

// Called under lock_. Returns how many records the change accepted, not how many it was offered.
template <class Change>
int SeedFileList::change_under(const std::string& dir, Change change) {
  // The paths below a directory all begin with its text; collected first, since a change may
  // remove entries of the index.
  std::vector<std::string> paths;
  for (auto at = path_index_.lower_bound(dir); at != path_index_.end() && at->first.starts_with(dir); ++at) {
    if (is_parent_path(dir, at->first)) paths.emplace_back(at->first);
  }
  int count = 0;
  for (const std::string& path : paths) {
    // Each path is looked up again instead of keeping pointers, so a record that an earlier change
    // removed is passed over.
    SeedFileInfo* record = find_locked(path);
    if (record != nullptr && change(*record)) ++count;
  }
  return count;
}

template <class Change>
int SeedFileList::change_files(bool is_dir, const std::string& path, bool published_only, Change change) {
  // `published_only` is tested only for a single file. For a directory the change itself must turn
  // down records that do not qualify, as SeedFileInfo::cancel_publish does by returning false for
  // a mid other than 1.
  if (is_dir) return change_under(path, change);
  SeedFileInfo* record = find_locked(path);
  if (record == nullptr || (published_only && !record->is_published())) {
    KX_LOG_INFO(class_logger(), "can not find this file.");
    return 0;
  }
  return change(*record) ? 1 : 0;
}

int SeedFileList::delete_file(bool is_dir, const std::string& path) {
  KX_LOG_INFO(class_logger(), "delete_file(). path: " << path);
  // The records to delete are chosen under the lock and deleted one by one outside it.
  std::vector<SeedFileInfo> chosen;
  {
    Critical_Section_Guard guard(lock_);
    // change_files serves here only to select: the callback copies each record and changes
    // nothing, so files and directories follow the same path rules as publishing.
    change_files(is_dir, path, false, [&chosen](SeedFileInfo& record) {
      chosen.push_back(record);
      return true;
    });
  }
  int count = 0;
  for (const SeedFileInfo& record : chosen) {
    // A record that has left the catalogue since it was chosen returns false and is not counted.
    if (delete_seedfile_withinit(record)) ++count;
  }
  return count;
}

int SeedFileList::publish_by_path(bool is_dir, const std::string& path) {
  Critical_Section_Guard guard(lock_);
  return change_files(is_dir, path, false, [this](SeedFileInfo& record) {
    // Taken out of the counters before the mid changes and put back after. With 10 loaded and 4
    // published, publishing a record of mid -1 goes to 9 and 4, then 10 and 5; a refused change
    // returns to 10 and 4.
    count(record, -1);
    const bool changed = record.do_publish();
    count(record, 1);
    return changed;
  });
}

int SeedFileList::cancel_publish(bool is_dir, const std::string& path) {
  KX_LOG_INFO(class_logger(), "cancel_publish(). path: " << path);
  Critical_Section_Guard guard(lock_);
  return change_files(is_dir, path, true, [this](SeedFileInfo& record) {
    count(record, -1);
    const bool changed = record.cancel_publish();
    count(record, 1);
    return changed;
  });
}

// The key is one handed out by this list, not a position. An unknown key is logged and ignored.
void SeedFileList::update_adv_config(std::uint32_t key, const std::string& buf, const std::string& pause,
                                     const std::string& running, const std::string& text) {
  KX_LOG_INFO(class_logger(), "update_adv_config(). idx: " << key << "; bufAdv: " << buf << "; pauseAdv: " << pause
                                  << "; runningAdv: " << running << "; textAdv: " << text);
  Critical_Section_Guard guard(lock_);
  auto at = m_seedfile_list.find(key);
  if (at == m_seedfile_list.end()) {
    KX_LOG_INFO(class_logger(), "can not find SeedFileInfo.");
    return;
  }
  at->second.update_adv_config(buf, pause, running, text);
}

// Returns the number of paths that `names` accepts. The call for each match takes lock_ again on
// the same thread, so the lock must be re-entrant; it changes record contents only, which keeps
// the loop's iterator valid.
int SeedFileList::update_adv_config_matching(const std::function<bool(const std::string&)>& names,
                                             const std::string& buf, const std::string& pause,
                                             const std::string& running, const std::string& text) {
  Critical_Section_Guard guard(lock_);
  int count = 0;
  for (const auto& [key, record] : m_seedfile_list) {
    if (!names(record.path)) continue;
    update_adv_config(key, buf, pause, running, text);
    ++count;
  }
  return count;
}

// Makes this list follow the published records of `other`: first those without a counterpart there
// are removed, then the missing ones are added. For a candidate list the download registrations
// and hub reports are left out. True when anything was removed or added.
bool SeedFileList::synchronize(SeedFileList& other, bool candidate) {
  // Worked against a copy, so that the two lists' locks are never held together.
  SeedFileList incoming(other);
  // Held to the end, so other threads see the list either before or after the whole exchange.
  // find_published and add_seedfile_withcompare take it again on this thread.
  Critical_Section_Guard guard(lock_);
  std::vector<std::uint32_t> gone;
  for (auto& [key, record] : m_seedfile_list) {
    // Unmanaged records and those whose valid is not 1 stay, whatever the other list holds.
    if (record.unmanaged != 0 || record.valid != 1) continue;
    if (incoming.find_published(record.filesize, record.cid.data()) != nullptr) continue;
    if (counting_ != nullptr) {
      if (!candidate) counting_->unregister_cid_downtimes(record.cid.data(), record.cid.size(), record.filesize);
      counting_->cancel_movie(static_cast<std::uint32_t>(record.mid));
    }
    // remove_key later uncounts the record by its new mid, so the change must be counted here.
    // From 3 loaded and 2 published, a published record goes to 2 and 1, then 3 and 1, and
    // remove_key ends at 2 and 1.
    count(record, -1);
    record.mid = SeedFileInfo::MID_UNPUBLISHED;
    count(record, 1);
    // Written while the record still exists, so its index record on the disk says unpublished
    // after it has left the catalogue.
    record.save_index();
    record.close_file();
    gone.push_back(key);
  }
  // Removed after the loop, because erasing the current element would invalidate the iterator the
  // loop stands on.
  for (std::uint32_t key : gone) remove_key(key);
  const int removed = static_cast<int>(gone.size());

  int added = 0;
  for (const auto& [key, record] : incoming.m_seedfile_list) {
    // Content decides here, not the path: a file already published with the same size and CID is
    // not added a second time under another name.
    if (find_published(record.filesize, record.cid.data()) != nullptr) continue;
    if (!add_seedfile_withcompare(record, true)) continue;
    ++added;
    if (candidate) continue;
    if (counting_ != nullptr) counting_->register_cid_downtimes(record.cid.data(), record.cid.size(), record.filesize);
    // Asked again after adding, so that only a record that can now be found as published is
    // reported; one that came in with another mid is held but stays unreported.
    if (find_published(record.filesize, record.cid.data()) != nullptr) report_to_hubs(record, false);
  }
  KX_LOG_INFO(class_logger(), "after synchronize seedfile list, " << removed << " files removed and " << added
                                  << " added, now list count is " << m_seedfile_list.size());
  return removed > 0 || added > 0;
}

bool SeedFileList::write_dir_index(const std::string& dir, int mid) {
  Critical_Section_Guard guard(lock_);
  return SeedFileListLoader::write_dir_index(dir, mid);
}

// The path index is emptied before the records whose paths it views. Keys start at 0 again, so any
// key remembered from before is void. Database rows and index records on the disk are not touched.
void SeedFileList::clear() {
  Critical_Section_Guard guard(lock_);
  cid_index_.clear();
  path_index_.clear();
  m_seedfile_list.clear();
  total_score_ = 0;
  next_key_ = 0;
  loaded_count_ = 0;
  published_count_ = 0;
}

// --- Periodic and catalogue-wide passes ---

void SeedFileList::update_file_status() {
  Critical_Section_Guard guard(lock_);
  for (auto& [key, record] : m_seedfile_list) record.check_idle();
}

void SeedFileList::register_all_cids() {
  Critical_Section_Guard guard(lock_);
  if (counting_ == nullptr) return;
  for (const auto& [key, record] : m_seedfile_list) {
    counting_->register_cid_downtimes(record.cid.data(), record.cid.size(), record.filesize);
  }
}

// The slot counters are cleared after they were handed over, and also when no counting is set, so
// each pass starts from zero.
void SeedFileList::query_down_times() {
  Critical_Section_Guard guard(lock_);
  for (auto& [key, record] : m_seedfile_list) {
    const std::uint64_t uploaded = record.stat.uploaded_since_last_read(true);
    if (uploaded == 0) KX_LOG_INFO(class_logger(), "seedfile (CID=" << record.cid_hex() << ") uploaded bytes is 0.");
    if (counting_ != nullptr) {
      counting_->query_cid_downtimes(record.cid.data(), record.cid.size(), record.filesize, uploaded,
                                     record.stat.counters().slot_counters);
    }
    record.stat.clear_slot_counters();
  }
}

void SeedFileList::save_all_indexes() {
  Critical_Section_Guard guard(lock_);
  // A failed write does not stop the pass: the record is left marked index_stale, which is mutable
  // and so can be set through the const reference.
  for (const auto& [key, record] : m_seedfile_list) record.save_index();
}

// Splits the configured bandwidth and connections among all records in proportion to their scores.
// A bandwidth below 1 leaves the previous shares in place.
void SeedFileList::update_bandwidth_scores() {
  const SeedHostApp& app = SeedHostApp::instance();
  const std::int32_t bandwidth = app.get_int("seedhost.upload.policy.total.speed.max.kb", 602400);
  const std::int32_t connections = app.get_int("seedhost.upload.policy.max.connections", 4000);
  if (bandwidth < 1) return;
  Critical_Section_Guard guard(lock_);
  // One time serves both passes. Scores depend on age, so a clock read again in the second pass
  // could give scores that no longer add up to the sum.
  const std::int64_t now = app.now();
  std::int64_t sum = 0;
  for (const auto& [key, record] : m_seedfile_list) sum += record.bandwidth_score(now);
  // An empty catalogue has a sum of 0; leaving here avoids dividing by it and keeps the previous
  // total score.
  if (sum < 1) return;
  total_score_ = static_cast<std::int32_t>(sum);
  KX_LOG_INFO(class_logger(), "total score is " << sum << ", and total bandwith is " << bandwidth);
  for (auto& [key, record] : m_seedfile_list) {
    const std::int64_t score = record.bandwidth_score(now);
    // The product is formed in 64 bits, as a score times a large bandwidth can exceed 32, and the
    // division rounds down, so the shares never exceed the total. Scores 2 and 1 with 602400 KB
    // and 4000 connections give 401600 and 200800 KB, and 2666 and 1333 connections with one left
    // over.
    record.set_bandwidth_share_kb(static_cast<std::uint32_t>(score * bandwidth / sum));
    record.set_connection_share(static_cast<std::uint32_t>(score * connections / sum));
  }
}

void SeedFileList::clear_block_scores() {
  Critical_Section_Guard guard(lock_);
  for (auto& [key, record] : m_seedfile_list) {
    // Unmanaged records keep their counters, the same condition as when a record is added.
    if (record.unmanaged == 0) record.reset_block_counters();
  }
}
