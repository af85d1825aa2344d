// SeedFileList: the publish service's catalogue of seed files, one SeedFileInfo per media file,
// with its indexes by CID and by path. Files enter and leave the service here: adding
// a file reports it to the hubs, registers it for download counting and writes its publish
// database row; deleting removes the row, the registration and the file's records.
//
// Threads: the live catalogue is changed on the service thread only. Other threads read it
// through copies (copy construction, assignment, get_loaded_files, get_seed_infos, record_of)
// or what for_each_record and visit_from hand out, taken under the catalogue's lock, as is every
// operation. The record pointers that the find operations return stay valid until the next
// change, so only the changing thread uses them.
//
// Catalogue file "../dat/seedfiles.dat": one line per record, eight fields joined by "{|}":
//   url mid, CID (40 hex digits), GCID (40 hex digits), path, size, "000", mid, vod length
// Older files have six-field lines (no mid, no vod length). Reading cuts a line at each "{|}",
// or, when that gives no 5 to 8 non-empty fields, at every run of '{', '|' and '}'.
#pragma once

#include "platform/logging/log.h"
#include "tessera/catalogue/download_counting.h"
#include "tessera/catalogue/published_database.h"
#include "tessera/catalogue/seed_file_info.h"
#include "tessera/core/critical_section.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class SeedFileList {
 public:
  KX_CLASS_LOGGER("SeedFileList")

  using Id = std::array<std::uint8_t, 20>;
  static constexpr const char* catalogue_file = "../dat/seedfiles.dat";

  explicit SeedFileList(std::string database_path = Published_Database::default_path);
  // Copies the records and indexes under the source's lock; neither the publish database nor
  // the download counting goes with them.
  SeedFileList(const SeedFileList& other);
  SeedFileList& operator=(const SeedFileList& other);
  ~SeedFileList();

  // Not owned; null counts nothing.
  void set_download_counting(Download_Counting* counting);

  // --- The publish database rows ---
  // With a scheduler, rows are written in batches: the first change of a batch calls it, and
  // its owner calls commit_published_rows() soon after (Published_Rows_Committer). Without one
  // (the default) each change commits at once.
  void set_row_batching(std::function<void()> schedule_commit);
  // Commits the waiting rows; when an earlier write failed, writes every row of the catalogue
  // again instead. False when that failed too (tried again at the next commit).
  bool commit_published_rows();
  // Closes the publish database after the last commit: its log is folded into the file, so a
  // reader that comes after the service stopped finds every row in the file itself, with no
  // writer holding it. A later change opens it again.
  void close_published_database();

  // --- Lookups ---
  SeedFileInfo* find_by_path(const std::string& path);
  SeedFileInfo* find_published_by_path(const std::string& path);
  // True when the path's record is held and its mid is not -2; any thread.
  bool holds_loaded(const std::string& path) const;
  // The first record of the CID when it is published and of this size.
  SeedFileInfo* find_published(std::uint64_t filesize, const std::uint8_t* cid);
  SeedFileInfo* find_published_by_cid(const std::uint8_t* cid);
  // Copies of every record whose mid is not -2, in key order.
  void get_loaded_files(std::vector<SeedFileInfo>& out) const;
  // Shows `visit` the records from key `from` up to `until` (not included), in key order, under
  // the lock, until it declines one (returns false): the key of that record, to go on from in a
  // later call, or none once every record of the range was shown. Writers of files about the
  // whole catalogue take the lock for one piece of the file at a time this way. `visit` must
  // neither use the catalogue nor wait.
  std::optional<std::uint32_t> visit_from(std::uint32_t from, const std::function<bool(const SeedFileInfo&)>& visit,
                                          std::uint32_t until = std::numeric_limits<std::uint32_t>::max()) const;
  // The key the next added record gets. A record added again after a removal gets a new key, so
  // a writer on another thread that visits only keys below the one it saw at its start writes
  // each path at most once, however the catalogue changes between its pieces.
  std::uint32_t next_key() const;
  // A copy of the record of exactly this path; none when the catalogue holds none.
  std::optional<SeedFileInfo> record_of(const std::string& path) const;
  // With is_dir, every record whose path begins with `path` (plain byte prefix); otherwise the
  // record of exactly that path.
  void get_seed_infos(bool is_dir, const std::string& path, std::vector<SeedFileInfo>& out) const;
  // Calls `visit` with each record, in key order, under the catalogue's lock: for readers that
  // keep a few fields of each, where a copy of every record would double the catalogue's memory
  // for a moment. `visit` must be quick and must not touch the catalogue.
  void for_each_record(const std::function<void(const SeedFileInfo&)>& visit) const;
  // The same for the records whose mid is not -2: those get_loaded_files copies.
  void for_each_loaded(const std::function<void(const SeedFileInfo&)>& visit) const;
  // Both kept as counters that every change of a record's state adjusts.
  int count_published() const;
  int count_loaded() const;
  std::size_t size() const;
  std::int32_t total_score() const;

  // --- Changes ---
  // True when the record was added, or replaced the stored record of its path because size,
  // CID, GCID or mid differ; false when it equals the stored one (nothing changes then, and the
  // media file stays where it is).
  bool add_seedfile_withcompare(const SeedFileInfo& record, bool load_dyn);
  // The same, and for an added or replaced record: hub report (when its ".qcid" record holds
  // BCIDs), download-count registration, its seed index record, its publish database row.
  bool add_seedfile_withinit(const SeedFileInfo& record, bool load_dyn);
  // Unregisters the CID from download counting in any case; when the path is held, deletes the
  // file's records and database row and removes it. True when a record was removed.
  bool delete_seedfile_withinit(const SeedFileInfo& record);
  // With is_dir every record below the directory (is_parent_path), otherwise the one record of
  // the path. Each returns the number of records removed, published or unpublished.
  int delete_file(bool is_dir, const std::string& path);
  int publish_by_path(bool is_dir, const std::string& path);
  int cancel_publish(bool is_dir, const std::string& path);
  void update_adv_config(std::uint32_t key, const std::string& buf, const std::string& pause,
                         const std::string& running, const std::string& text);
  // update_adv_config for every record, in key order, whose path `names` accepts; the count.
  int update_adv_config_matching(const std::function<bool(const std::string&)>& names, const std::string& buf,
                                 const std::string& pause, const std::string& running, const std::string& text);
  // Drops every managed record that `other` does not hold published (same CID and size) and
  // adds every record of `other` that this list does not hold published. Outside candidate mode
  // the download counting and the hubs hear of it. True when anything was removed or added.
  bool synchronize(SeedFileList& other, bool candidate);
  bool write_dir_index(const std::string& dir, int mid);
  void clear();

  // --- Periodic and catalogue-wide passes ---
  void update_file_status();
  void register_all_cids();
  void query_down_times();
  void save_all_indexes();
  void update_bandwidth_scores();
  void clear_block_scores();

  // --- The catalogue file and the dumps ---
  // Writes every managed, valid record through a temporary file renamed over the old one.
  // False (logged) when the file could not be written; the old file then stays as it was.
  bool save_seedfilelist_to_file(const std::string& file_name = catalogue_file);
  // The same without the failure's log line, for a caller that logs failures its own way: 0, or
  // the errno of the failed write.
  int write_seedfilelist_file(const std::string& file_name);
  // False when the file cannot be opened. Damaged lines, and lines whose media file or seed
  // index record is gone, are skipped; the rest is loaded, and then the publish database keeps
  // only the rows of the paths the catalogue holds.
  bool load_from_file(const std::string& file_name = catalogue_file);
  // "CID, size, path, [window start-window length]" per record; false when a write failed.
  bool dump_snapshot(std::FILE* out) const;
  // Appends one session statistics line per record to the file open at `fd`. Without `all`,
  // records with nothing uploaded since the last read are left out.
  bool write_session_stat(int fd, bool all, bool block_scores) const;

 private:
  // The keys of a CID in the order its records came; the path index names each record's own
  // path, so a record's path changes only together with its index entry.
  using Id_Index = std::multimap<Id, std::uint32_t>;
  using Path_Index = std::map<std::string_view, std::uint32_t, std::less<>>;

  SeedFileInfo* find_locked(const std::string& path);
  SeedFileInfo* first_of_cid(const std::uint8_t* cid);
  // Outcome of storing a record: added under a new key, replaced the stored one, or repeated.
  enum class Stored { added, replaced, repeated };
  Stored store(const SeedFileInfo& record, std::uint32_t& key, SeedFileInfo& previous);
  void remove_key(std::uint32_t key);
  static void unlink_key(Id_Index& index, const Id& id, std::uint32_t key);
  // Indexes the stored record of `key` by its path.
  void index_path(std::uint32_t key);
  // Indexes every record held by its path anew (after they were copied from another list: the
  // keys view the records' own paths).
  void index_all_paths();
  // Reads the BCIDs of the record's ".qcid" record (at `qcid`, or found by the record's path)
  // and hands the file to the hub registration.
  static void report_to_hubs(const SeedFileInfo& record, bool priority, const std::string& qcid = {});
  // Hands the file with these BCIDs to the hub registration; none, no report.
  static void report_bcids(const SeedFileInfo& record, bool priority, const std::vector<std::uint8_t>& bcids);
  bool open_database();
  // A row was changed: commits it now, or makes sure its batch is committed soon.
  void rows_changed();
  // Adds (sign 1) or removes (sign -1) the record from the loaded and published counters.
  void count(const SeedFileInfo& record, int sign);
  // Applies `change` to the records below a directory, or to the one record of a path (when
  // published, with published_only); the number of records for which it gave true.
  template <class Change>
  int change_under(const std::string& dir, Change change);
  template <class Change>
  int change_files(bool is_dir, const std::string& path, bool published_only, Change change);
  // Appends catalogue file lines from key `from` on until `piece` holds about `bytes`; the key
  // to go on from, or none after the last line.
  std::optional<std::uint32_t> catalogue_lines(std::uint32_t from, std::size_t bytes, std::string& piece) const;
  // Tries again the seed index records whose last rewrite failed (each logged its failure
  // then): one WARN when the retries fail in a way they did not before, one INFO when none
  // is left.
  void retry_stale_indexes();
  // The lines a load left out, by reason.
  struct Load_Drops {
    void count(const std::string& reason);
    std::string reasons_text() const;
    std::size_t total = 0;
    std::map<std::string, std::size_t> reasons;
  };
  // Removes what interrupted writes left in the folders of the catalogue, records and play-URL
  // file.
  static void remove_interrupted_writes(const std::string& file_name);
  // Logs the drops and removes the publish database rows of paths the catalogue lacks, or holds
  // with other ids.
  void forget_dropped(const Load_Drops& drops);
  // Writes the rows anew when a file of the loaded catalogue has none.
  void restore_missing_rows();

  mutable Critical_Section_Mutex lock_;
  Id_Index cid_index_;
  Path_Index path_index_;
  std::map<std::uint32_t, SeedFileInfo> m_seedfile_list;
  std::int32_t total_score_ = 0;
  std::uint32_t next_key_ = 0;
  int loaded_count_ = 0;
  int published_count_ = 0;
  std::string database_path_;
  // Guards the publish database and its scheduler; taken after lock_, never before it.
  mutable std::mutex rows_lock_;
  std::unique_ptr<Published_Database> published_;
  std::function<void()> schedule_commit_;
  Download_Counting* counting_ = nullptr;
  // The errno by which the last retry of stale seed index records failed, 0 when none did.
  int stale_index_error_ = 0;
};

// The service's two catalogues, made on first use: the live one, and the candidate list that
// only a synchronisation in candidate mode fills.
SeedFileList& live_seedfile_list();
SeedFileList& candidate_seedfile_list();
