// Publisher: where new files enter publishing. Paths come from the console (a directory or
// file list) and from the auto-publish walk; the worker thread turns each into a File_Object
// with its CID and size, oldest first. While finished objects wait, a 500 ms timer raises event
// 111 ("DE::objects_not_empty") to its listeners; the publish mediator then takes the objects
// one at a time, settles each one's GCID with the hub, and calls publish_file_object, which
// hands the file to the file-list updater.
//
// Threads: the worker walks the directories of publish requests and appends results; the
// timer, the mediator's calls and add_publish_dir run on the service thread, which a directory
// walk would stall; add_files is called from any thread. The queues are guarded by the
// publishing lock (File_Object_Database::lock), never held while a file is hashed or a
// directory walked.
#pragma once

#include "platform/logging/log.h"
#include "platform/proactor/handler.h"
#include "tessera/catalogue/file_object.h"
#include "tessera/catalogue/pub_path_entry.h"
#include "common/nlib/event_dispatcher.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <string>
#include <thread>
#include <vector>

class SeedFileList;

namespace proactor {
class Proactor;
}

class Publisher : public proactor::Handler, public NLib::Event_Dispatcher {
 public:
  KX_CLASS_LOGGER("Publisher")

  static constexpr int timer_interval_ms = 500;

  // Receives each published file (one entry, not a directory) with the number of files the
  // Publisher still holds.
  using Hand_Off = std::function<void(const std::vector<Pub_Path_Entry>& entries, std::uint32_t pending)>;

  // The process-wide Publisher on the process's event loop, handing files to the file-list
  // updater. Made on first use and never destroyed: the auto-publish walk may still add paths
  // while the service shuts down.
  static Publisher& instance();

  Publisher(proactor::Proactor* loop, Hand_Off hand_off);
  ~Publisher() override;

  // On the service thread, before its loop runs or on it: schedules the 500 ms timer and
  // starts the worker. A second init while running does nothing.
  void init();
  // Cancels the timer, drops the finished objects and the waiting paths, and ends the worker
  // (it finishes at most the file in hand).
  void fini();

  // Appends the non-empty paths, in order.
  void add_files(const std::vector<std::string>& paths);
  // Hands the entries to the worker, which gathers the listed files and the media files under
  // the listed directories, and queues those that `live` does not hold as loaded; a walk that
  // finds nothing to queue sets the scan state to idle. Returns how many entries were taken
  // (those with a path). Service thread; `live` outlives the Publisher's worker.
  int add_publish_dir(const std::vector<Pub_Path_Entry>& entries, SeedFileList& live);

  // Copies the first finished object without removing it; -1 when there is none.
  int pop_result(File_Object& out) const;
  void remove_first_result();
  // Finished objects plus waiting paths (a path in hand counts until its object is finished).
  std::uint32_t get_result_count() const;
  // Hands the first finished object to the file-list updater and removes it.
  void publish_file_object();

  void handle_time_out(const ACE_Time_Value& current_time, const void* act) override;

 private:
  // A publish request's entries, walked on the worker.
  struct Walk {
    std::vector<Pub_Path_Entry> entries;
    SeedFileList* live;
  };

  void svc();
  void walk(const Walk& request);

  proactor::Proactor* loop_;
  Hand_Off hand_off_;
  long timer_ = -1;
  std::thread worker_;
  std::condition_variable_any wake_;  // a path was added, or the worker is to end
  bool stopping_ = false;             // under the lock
  std::atomic<bool> stop_walk_{false};  // asked between the files of a walk
  std::deque<Walk> walks_;
  std::deque<File_Object> results_;
  std::list<std::string> paths_;
};
