// SeedFileListLoader: loading and creating seed-file records. It holds the helpers of the
// records themselves (record names, per-directory index records, size and time texts, the
// ".md5" check, moving a timed-out file with its records), the loading of one file (records
// checked against the file, created or re-created when missing or stale, then the record built
// from them), and the scanning passes that find the files to load: a directory list, a list of
// publish entries, or a set of files to add.
//
// Loading and scanning run on the file-list updater's thread, one file at a time, into lists
// of the updater's own; the live catalogue only ever receives heap copies through the seed-file
// channel (code 7 to add, code 8 to remove), on the service thread.
#pragma once

#include "common/record_name.h"
#include "platform/logging/log.h"
#include "tessera/catalogue/file_util.h"
#include "tessera/catalogue/pub_path_entry.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class Held_Files;
class Loaded_Files;
class SeedFileInfo;
class SeedFileList;

// What goes with a file to add: whether its ".md5" side file is to be checked first, and
// whether it may have changed since the last scan (false lets an unchanged, published record
// be taken as it stands).
struct FileLoadFlags {
  std::uint8_t check_md5 = 0;
  std::uint8_t changed = 1;
};

// The four adverts of a file, carried over when its records are made anew.
struct Seed_Adverts {
  std::string buf;
  std::string pause;
  std::string running;
  std::string text;
};

class SeedFileListLoader {
 public:
  KX_CLASS_LOGGER("SeedFileListLoader")

  // The record folder: `system.file.path`, "../sysfile/" by default.
  static std::string sysfile_folder();
  // The path of a record file: `folder` and the record name of `name` (record_file_path).
  static std::string make_sysfile_path(const std::string& name, const std::string& folder);
  // The path of the record `ext` (".idx", ".qcid") of a media path (or of a directory, without
  // its final '/') in `folder`: its plain name unless that belongs to another path
  // (media_record_path).
  static std::string record_path(const std::string& media_path, const char* ext, const std::string& folder);
  // Both records of a media path in `folder`, named as record_path names them.
  static Media_Record_Paths record_paths(const std::string& media_path, const std::string& folder);

  // Writes the per-directory index record of a directory path ending in '/': the directory
  // without that '/', plus ".idx", in the record folder (`system.file.path`), holding the header
  // and "mid=". False for a path without the final '/' or a record that cannot be written.
  static bool write_dir_index(const std::string& dir, int mid);
  // True when the record at `record_path` reads and its mid is above 0.
  static bool read_dir_index(const std::string& record_path);
  // Writes the index record of each directory (mid 1 for one that exists, 0 otherwise).
  static bool write_dir_indexes(const std::vector<std::string>& dirs);

  // "100K" → 102400; units B, K, M, G in either case; a number without a unit as it stands.
  static std::uint64_t parse_size(const std::string& text);
  // "YYYYMMDD" (noon) or "YYYYMMDD hhmm" / "YYYYMMDD hh:mm..." (hour and minute from the digits
  // at 9-10 and 11-12) in local time; 0 for a short text or a zero year, month or day.
  static std::int64_t parse_time(const std::string& text);

  // True when the media file has records beside it, or its ".md5" side file holds its MD5.
  static bool check_md5(const std::string& path);

  // Moves a media file whose service window is over to the timeout folder
  // (`seedhost.timeout.file.dir`), with its two records and its own settings file; the records
  // move only once the file has. False when the file could not be moved.
  static bool move_to_timeout_dir(const std::string& path);

  // --- Loading one file ---

  // Lets the calling thread's loads and walks end early: while a scope lives, `stop` is asked
  // between files and between hash blocks, and a true answer abandons the work in hand.
  class Stop_Scope {
   public:
    explicit Stop_Scope(FileUtil::Stop_Check stop);
    ~Stop_Scope();
    Stop_Scope(const Stop_Scope&) = delete;
    Stop_Scope& operator=(const Stop_Scope&) = delete;

   private:
    FileUtil::Stop_Check stop_;
    const FileUtil::Stop_Check* previous_;
  };
  // True when the calling thread's scope asks to stop.
  static bool stop_requested();

  // Computes the identifiers of a media file (the GCID from the file-object table when it knows
  // the CID and size) and writes its first seed index record (record_path of the path with
  // ".idx") with the given adverts, and its ".qcid" record unless one exists.
  static bool create_seed_file(const std::string& path, const Seed_Adverts& adverts = {});
  // What create_seed_file computed and wrote: where the records go, and when it wrote the
  // ".qcid" record (one that stood already is left), what that holds.
  struct Created_Records {
    Media_Record_Paths paths;
    bool qcid_written = false;
    std::array<std::uint8_t, 20> cid{};
    std::array<std::uint8_t, 20> gcid{};
    std::uint64_t size = 0;
    std::uint64_t last_write_time = 0;  // FILETIME
    std::uint32_t vod_length = 0;       // seconds, 0 when the media header did not tell
    // Kept for the ".qcid" record until it is written.
    std::uint32_t block_count = 0;
    std::vector<std::uint8_t> bcids;
  };
  // Whether create_seed_file writes the records itself, or leaves them to
  // write_created_records: a file that is posted to the service thread gets its full seed index
  // record once, in place of the first one that the service thread would write over at once.
  enum class Record_Writing { first_record, by_caller };
  // `record_names`, when given, are the file's record paths as the caller has just looked them up.
  static bool create_seed_file(const std::string& path, const Seed_Adverts& adverts, Created_Records& created,
                               const Media_Record_Paths* record_names = nullptr,
                               Record_Writing writing = Record_Writing::first_record);
  // Writes the records of ids that create_seed_file left to the caller: `record`'s full seed
  // index record, then the ".qcid" record unless one exists. False when the seed index record
  // could not be written (the ".qcid" record is then not written either).
  static bool write_created_records(Created_Records& created, const SeedFileInfo& record);

  // Decides about one file and loads its record into `new_list` (active and in service) or
  // `candidate_list`; posts new and changed files to the service thread. `held` is the
  // updater's view of the live catalogue. `start_text` and `stop_text` give the directory's
  // service window. False when the file cannot be loaded; true for a file skipped as not media.
  static bool load_seed_file(const std::string& path, const std::string& start_text,
                             const std::string& stop_text, bool changed, bool active,
                             Loaded_Files& new_list, Loaded_Files& candidate_list, const Held_Files& held);

  // True when the file's ".qcid" record reads and holds the file's present size and last write
  // time: its identifiers still describe it.
  static bool records_describe_file(const std::string& path);

  // Posts a heap copy of a record to the service thread, which adds it to the live catalogue.
  static void notify_main_thread_addonefile(std::unique_ptr<SeedFileInfo> record);

  // --- Scanning ---

  // Appends the files of `dir` that may be published (at least 262144 bytes, not forbidden,
  // media when only media files are loaded), then, when recursive, those of its subdirectories.
  static void collect_candidate_files(const std::string& dir, std::vector<std::string>& out, bool recursive);
  // Whether the catalogue file and the play-URL file can hold the path: no line break, no other
  // control character and no "{|}" field separator. Such a file is not published (a WARN
  // names its directory and its name, escaped).
  static bool catalogue_can_hold(const std::string& path);
  // Puts into `out` the paths that `current` does not hold as loaded (held with mid -2 counts
  // as not loaded); returns the size of `out`.
  static int filter_unloaded_files(const std::vector<std::string>& paths, const SeedFileList& current,
                                   std::set<std::string>& out);
  static int filter_unloaded_files(const std::vector<std::string>& paths, const Held_Files& current,
                                   std::set<std::string>& out);
  // Puts into `out` the paths whose seed index record is missing or not valid; the size of `out`.
  static int collect_files_without_index(const std::set<std::string>& paths, std::set<std::string>& out);

  // Loads the new files of the directories of a ';'-separated list. False for an empty list.
  static bool load_seedfiles_from_dir_list(const std::string& dir_list, Loaded_Files& new_list,
                                           Loaded_Files& candidate_list, const Held_Files& held,
                                           bool recursive = true);
  // Loads the listed files and the new files under the listed directories. False when there
  // is no entry.
  static bool publish_files(const std::vector<Pub_Path_Entry>& entries, Loaded_Files& new_list,
                            Loaded_Files& candidate_list, const Held_Files& held);
  // After a rescan of `dirs`: each published file that `held` holds below them is
  // looked at again. One that became too small or unreadable leaves the catalogue; one whose
  // size or last write time no longer matches its records is loaded anew (new identifiers, row
  // and registration). Files that cannot be looked at are left to drop_vanished_files.
  static void recheck_held_files(const std::vector<std::string>& dirs, Loaded_Files& new_list,
                                 Loaded_Files& candidate_list, const Held_Files& held);
  // Loads (again) the given files that lie in the publish directories (`in_pub_dirs`).
  static void rescan_files(const std::map<std::string, FileLoadFlags>& files, Loaded_Files& new_list,
                           Loaded_Files& candidate_list, const Held_Files& held,
                           const std::function<bool(const std::string&)>& in_pub_dirs);
};
