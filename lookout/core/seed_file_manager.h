// CSeedFileManager: one SeedFileRecord per media file path, for the console's windows. The
// publish service's seed list (request 8) replaces the whole set; a lookup of one path reads
// that file's ".idx" record, which the publish service writes under binPath + "../sysfile/";
// the publish-progress poller refreshes the files it reports one at a time. After every change
// the recount hook runs (the publish-path manager recounts its published files) and then the
// registered listeners are told.
//
// Threads: the GUI thread looks records up and removes folders, the command worker replaces
// the set, the poller refreshes single files. Every disk read happens outside the lock; the
// lock is held only to find, apply and swap, so a lookup never waits for a full update's
// reads. Records leave the manager as copies.
#pragma once

#include "lookout/core/listener_set.h"
#include "lookout/core/mutex.h"
#include "lookout/core/seed_file_record.h"
#include "platform/logging/log.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

class CMonitorCmdHandler;
class CmdGetSeedResp;
class RequestCmdList;

class CSeedFileManager {
 public:
  KX_CLASS_LOGGER("CSeedFileManager")

  // What a ".idx" record holds for the console; the defaults stand for missing keys and for
  // values that are no numbers.
  struct Idx_Record {
    int mid = 0;                          // 1: published
    std::int64_t vod_length = 0;          // play length in seconds; 0 unknown
    std::int64_t last_modify_time = 0;    // seconds since 1970
    std::string buf_adv;
    std::string pause_adv;
    std::string running_adv;
    std::string text_adv;
    std::string quma_url;
  };

  // Runs after every change of the records, outside the manager's lock.
  using Recount_Hook = std::function<void(CSeedFileManager&)>;

  // The process-wide manager, created by the first call (application start-up, before any
  // worker thread); `destroy` deletes it at shutdown, after the threads have ended.
  static CSeedFileManager& instance();
  static void destroy();
  // The process-wide manager when it exists, else null; never creates one.
  static CSeedFileManager* existing();

  // The process-wide recount hook (the publish-path manager sets it). Setting it waits until no
  // call of the previous hook is in progress; null clears it. Never set it from inside a hook.
  static void set_recount_hook(Recount_Hook hook);

  CSeedFileManager();
  ~CSeedFileManager();
  CSeedFileManager(const CSeedFileManager&) = delete;
  CSeedFileManager& operator=(const CSeedFileManager&) = delete;

  // Makes `worker` hand its seed lists to this manager and take this manager's seed-information
  // requests. Call before the worker starts; the manager must outlive the worker's run.
  void attach_worker(CMonitorCmdHandler& worker);

  // A copy of the path's record; a path not yet known gets a record made from the disk (size)
  // and its ".idx" record, which stays in the set.
  SeedFileRecord get_seed_file_info(const std::string& path);
  // Replaces the whole set by the publish service's list (its strings are moved out).
  void update_seed_file_info(CmdGetSeedResp& response);
  // Refreshes one file's record (size and ".idx" record), creating it when missing.
  void update_seed_file_info(const std::string& path);
  // Drops the records of every file below the folder (the folder's own record stays).
  void remove_records_under(const std::string& dir);
  // Posts request 8 for all files to the attached worker; its completion tells the listeners,
  // whether it succeeded or not. Any thread.
  void request_seed_info();

  void notify_listeners();
  // The same listener is held once; after remove returns it is never called again.
  void add_listener(SeedFileManagerEvent* listener) { listeners_.add(listener); }
  void remove_listener(SeedFileManagerEvent* listener) { listeners_.remove(listener); }

  // Calls `visit(record)` for every record in path order, under the manager's lock: the visit
  // must be short and must not wait for another thread. Returns the version of the set it
  // visited, which grows with every change: of two visits, the higher saw the later set.
  std::uint64_t for_each_record(const std::function<void(const SeedFileRecord&)>& visit) const;
  std::size_t record_count() const;

  // The ".idx" record file of a media file (the shared record-name rule).
  static std::string idx_path(const std::string& media_path);
  // False, `out` untouched, when the record file cannot be loaded.
  static bool read_idx_record(const std::string& media_path, Idx_Record& out);
  // Sets `out` from the record's "last_modify_time" when the file loads; untouched otherwise.
  static bool read_last_modify_time(const std::string& media_path, std::uint64_t& out);

 private:
  void after_change();

  mutable mutex lock_;
  std::map<std::string, SeedFileRecord> records_;  // byte order of the paths
  std::uint64_t version_ = 0;
  Listener_Set<SeedFileManagerEvent> listeners_;
  std::atomic<RequestCmdList*> worker_{nullptr};
};
