// FileListUpdater: the worker thread that does the slow part of publishing away from the
// service thread. It wakes when the Publisher or the console hands it work (its scan event) or
// when the sync interval (2 hours by default) has passed, and then, in this order: finds the
// catalogue entries of files to delete, loads the files to add, publishes the files handed to
// it, and rescans the publish directories (always after the interval; after a command only
// when request_scan_dir asked for it; a rescan also unpublishes the files that have gone from
// the scanned directories). It never changes the live catalogue: new files reach the service
// thread as code 7 (posted by the loader), removed ones as code 8.
//
// Threads: callers on other threads queue work under the updater's lock; the long steps run
// outside it, on this thread's own view of the catalogue (its paths and states, not its
// records; a record is fetched, one at a time, where one is needed). A stop request is noticed
// between files, between hash blocks and while waiting.
#pragma once

#include "platform/logging/log.h"
#include "tessera/catalogue/pub_path_entry.h"
#include "tessera/core/critical_section.h"
#include "tessera/core/kx_thread.h"

#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Held_Files;
class Loaded_Files;
class SeedFileInfo;
class SeedFileList;

class FileListUpdater : public KXThread {
 public:
  KX_CLASS_LOGGER("FileListUpdater")

  // The process-wide updater over the live catalogue, made on first use with the settings as
  // they are then, and never destroyed (the service ends its thread at shutdown).
  static FileListUpdater& instance();

  // Reads its settings from the application object; `live` is the catalogue it views.
  explicit FileListUpdater(SeedFileList& live);
  ~FileListUpdater() override;

  // Queues files to publish (from the Publisher: one file and the count it still holds; from
  // the console's refresh command: its entries and 0), reloads the forbidden-file list, wakes
  // the thread.
  void add_dir_files(const std::vector<Pub_Path_Entry>& entries, std::uint32_t pending);
  // Replaces the publish directories (a ';'-separated list) and sets whether the next cycle
  // rescans them; reloads the forbidden-file list; wakes the thread.
  void request_scan_dir(const std::string& dir_list, bool rescan);
  // True when the path lies below one of the publish directories.
  bool is_in_pub_dir_list(const std::string& path) const;
  // Takes every path of the list (front first) as a file to add; reloads the forbidden-file
  // list; wakes the thread.
  void add_pub_files(std::list<std::string>& paths);
  // Reloads the forbidden-file list, then takes every path (front first) as a file to delete
  // and forbids it until the list is next read; wakes the thread.
  void delete_pub_files(std::list<std::string>& paths);

  // Posts a heap copy of a record to the service thread, which removes the file from the live
  // catalogue.
  static void notify_main_thread_delonefile(std::unique_ptr<SeedFileInfo> record);

  // Writes the two result lists of the latest publishing or rescan step to the loaded-index
  // file, separated by a line of '='.
  void dump_loaded_index(const Loaded_Files* loaded, const Loaded_Files* candidates) const;

 protected:
  void run() override;

 private:
  enum class Wake { command, time_out, stop };
  Wake wait_for_work();
  void set_scan_event();
  void run_cycle();
  void log_totals(const Loaded_Files& loaded, const Loaded_Files& candidates) const;
  // After a rescan: the catalogue's files below the scanned directories whose media file is gone
  // leave the catalogue (code 8). A directory that cannot be read is left alone, so that an
  // unmounted disk does not unpublish everything on it; so is a file that cannot be looked at.
  void drop_vanished_files(const std::string& dir_list, const Held_Files& held) const;

  SeedFileList& live_;
  std::uint32_t sync_interval_;  // seconds
  bool recursive_;
  bool check_md5_;
  std::string loaded_index_file_;

  mutable Critical_Section_Mutex lock_;  // guards the members below
  std::string dir_list_;
  std::vector<std::string> pub_dirs_;
  bool rescan_ = false;
  std::list<std::string> files_to_add_;
  std::list<std::string> files_to_delete_;
  std::vector<Pub_Path_Entry> files_to_publish_;
  std::uint32_t pending_ = 0;

  // The scan event: stays set until the thread takes it, so work handed in during a cycle is
  // picked up by the next one.
  std::mutex event_lock_;
  std::condition_variable event_changed_;
  bool scan_event_ = false;
};
