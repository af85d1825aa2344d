// CPublishPathManager: the operator's publish folders and their counts. The list comes from the
// settings store ("seedhost.seedfile.dir.list") and the publish service's auto-publish folder
// ("seedhost.scan.pubdir" of ../conf/seedhost.conf, listed but never saved); folders are added
// and removed with overlap checks and the list is saved at once. Counts: per listed folder its
// media files (total) and how many of them are published; per folder at any depth the same
// pair, for the tree. Totals come from the all-files snapshot or a walk of the disk (which
// refreshes the snapshot); published counts come from the seed records.
//
// Threads: the GUI thread adds and removes folders and reads counts; the command worker and the
// poller recount after every record change; the recount thread walks folders. Three locks, in
// this order when nested: the seed-file manager's, the list's, the counts'. Queries and disk
// walks run under none of them: counts are rebuilt aside and swapped in. Folders and counts
// leave the manager as copies.
#pragma once

#include "lookout/core/mutex.h"
#include "lookout/paths/update_path_thread.h"
#include "platform/logging/log.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CMonitorSettings;
class CSeedFileManager;

struct PublishPathInfo {
  std::string path;  // as the operator chose it, without a trailing '/'
  std::uint32_t total = 0;      // media files in the folder's tree
  std::uint32_t published = 0;  // of them, published
};

struct PathCount {
  std::uint32_t total = 0;
  std::uint32_t published = 0;
};

class CPublishPathManager {
 public:
  KX_CLASS_LOGGER("CPublishPathManager")

  // check_path's results.
  static constexpr int k_no_conflict = 0;
  static constexpr int k_contains_listed = 1;  // the path contains a listed folder
  static constexpr int k_inside_listed = 2;    // the path lies inside a listed folder
  static constexpr int k_already_listed = 3;
  // No folder name: empty, the root, or holding '|', CR or LF (the list's separator and line
  // ends: saved, it would read back as other folders or other settings).
  static constexpr int k_bad_name = 4;

  using Stop_Request = std::function<bool()>;

  // The process-wide manager over the process-wide settings store, created by the first call
  // (application start-up, before any worker thread); it follows the process-wide seed-file
  // manager. `destroy` deletes it at shutdown.
  static CPublishPathManager& instance();
  static void destroy();

  // Reads the extensions (into AppPaths::extensions as well) and the folders.
  explicit CPublishPathManager(CMonitorSettings& store);
  // Joins the recount thread before anything it uses goes.
  ~CPublishPathManager();
  CPublishPathManager(const CPublishPathManager&) = delete;
  CPublishPathManager& operator=(const CPublishPathManager&) = delete;

  // Counts published files from `seeds` (null: the process-wide seed-file manager) and recounts
  // after every change of its records (the recount hook, process-wide).
  void follow(CSeedFileManager* seeds = nullptr);

  // 0 when added (real count, snapshot rows replaced) and saved; else check_path's code with the
  // conflicting listed folder, and nothing changes.
  int add_path(const std::string& path, PublishPathInfo* added = nullptr, std::string* conflict = nullptr);
  // The same without saving; `real` walks the disk, else counts the snapshot.
  int add_path_info(const std::string& path, PublishPathInfo* added, std::string* conflict, bool real);
  // Against the listed folders, in list order; paths compare case-sensitively. A trailing '/'
  // is not part of the name.
  int check_path(const std::string& path, std::string* conflict = nullptr) const;
  // Removes the folder listed exactly so, its snapshot rows and the seed records below it, and
  // saves; nothing for a folder not listed. Always 0.
  int remove_path(const std::string& path);
  // Appends the listed folders in list order; 0.
  int get_publish_paths(std::vector<std::string>& out) const;
  std::vector<PublishPathInfo> get_path_infos() const;
  // The publish service's auto-publish folder ("seedhost.scan.pubdir" of ../conf/seedhost.conf,
  // read from the file at each call) named as this list names folders, without a trailing '/';
  // empty when none is set or the file does not load.
  static std::string read_auto_publish_path();
  // Stores the list (without the auto-publish folder) and saves the store; 0.
  int save_path_list();

  // Rebuilds the published counts and the folder counts from the seed records.
  void update_publish_path_info();
  void update_publish_path_info(const CSeedFileManager& seeds);
  // The folder's counts, counted from the snapshot and kept on first use; true.
  bool get_path_info(const std::string& dir, PathCount& out);
  // Media files in the folder's tree: from the snapshot, or (`real`) from the disk, which then
  // replaces the tree's snapshot rows. A walk ended by `stopped` counts what it saw and leaves
  // the rows alone.
  std::uint32_t get_path_file_count(const std::string& dir, bool real, const Stop_Request& stopped = {});
  // Totals of the listed folders from the snapshot.
  void recount_totals();
  void clear_published_counts();
  void get_totals(std::uint32_t& total, std::uint32_t& published) const;
  void clear_path_infos();
  // Adds one file to the folder counts, from its listed folder (or the top) down to its folder.
  void update_path_info(const std::string& file, bool is_published);
  // Appends every media file of the folder's tree; symlinked folders are not entered and what
  // cannot be read is skipped. False when `stopped` ended the walk.
  bool count_media_files(const std::string& dir, std::vector<std::string>& out, const Stop_Request& stopped = {}) const;
  // Hands the folders to the recount thread and starts it; dropped while a recount runs.
  void queue_path_update(const std::vector<std::string>& dirs);
  // Whether the recount thread is idle.
  bool recount_finished() const { return recount_thread_.is_finished(); }
  // Ends a running recount (between files) and waits for it; application shutdown calls it
  // before the worker and the stores go.
  void stop_recount();

  const std::vector<std::string>& extensions() const { return extensions_; }

 private:
  CSeedFileManager* seeds() const;
  // True for a path whose extension is empty or a media one.
  bool counted_type(const std::string& path) const;
  // The first listed folder holding the path, from `roots`; empty when none does.
  static std::string root_of(const std::vector<std::string>& roots, const std::string& path);
  std::vector<std::string> listed_paths() const;

  CMonitorSettings& store_;
  std::vector<std::string> extensions_;  // lower case, with their dots; set once
  CSeedFileManager* seeds_ = nullptr;
  bool following_ = false;

  mutable mutex list_lock_;
  std::vector<PublishPathInfo> paths_;  // list order
  std::string pubdir_;                  // the auto-publish folder when listed for it: never saved

  mutable mutex counts_lock_;
  std::map<std::string, PathCount> counts_;  // byte order of the folders
  std::uint64_t counts_version_ = 0;         // seed-record version they were counted from

  std::mutex queue_lock_;
  CUpdatePathThread recount_thread_;
};
