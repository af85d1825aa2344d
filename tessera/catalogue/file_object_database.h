// File_Object_Database: the GCIDs that the resource hub supplied, by file size and CID. Seed-file
// creation takes a GCID from here instead of hashing the whole file. Entries are added or
// replaced, never removed, until the service releases the table at shutdown.
//
// Threads: the publish mediator (service thread) and seed-file creation (file-list updater)
// use it; every access holds the publishing lock, which the Publisher's queues share.
#pragma once

#include "tessera/core/critical_section.h"

#include <cstdint>
#include <map>
#include <string>

class File_Object_Database {
 public:
  // The process-wide table, made on first use and never destroyed (the updater may still ask
  // it while the service shuts down); `release` empties it.
  static File_Object_Database& instance();
  // The lock of the table and of the Publisher's queues.
  static Critical_Section_Mutex& lock();

  // The GCID (20 raw bytes) of a CID (20 raw bytes) and size; empty when unknown. The caller
  // guarantees a CID and a size above 0.
  std::string find_gcid(const std::string& cid, std::uint64_t file_size) const;
  // Stores or replaces the GCID of (size, CID); the caller guarantees all three.
  void update_gcid(const std::string& cid, std::uint64_t file_size, const std::string& gcid);
  void release();

 private:
  std::map<std::uint64_t, std::map<std::string, std::string>> gcids_;
};
