/*
 * Keeps GCIDs in a two-level map, file size first and then CID, so equal CIDs of files of
 * different size stay separate entries. Lookup, update and release each hold one process-wide
 * mutex that is not part of the table object.
 */
#include "tessera/catalogue/file_object_database.h"

#include "platform/logging/log.h"

File_Object_Database& File_Object_Database::instance() {
  static File_Object_Database* db = new File_Object_Database;
  return *db;
}

Critical_Section_Mutex& File_Object_Database::lock() {
  static Critical_Section_Mutex* mutex = new Critical_Section_Mutex;
  return *mutex;
}

std::string File_Object_Database::find_gcid(const std::string& cid, std::uint64_t file_size) const {
  KX_ASSERT(cid != "" && file_size != 0);
  Critical_Section_Guard guard(lock());
  auto by_size = gcids_.find(file_size);
  if (by_size == gcids_.end()) return {};
  auto by_cid = by_size->second.find(cid);
  // The result is built while the guard still holds the lock, so the caller's copy is unaffected
  // by a later update or release.
  return by_cid == by_size->second.end() ? std::string() : by_cid->second;
}

void File_Object_Database::update_gcid(const std::string& cid, std::uint64_t file_size, const std::string& gcid) {
  KX_ASSERT(cid != "" && file_size != 0 && gcid != "");
  Critical_Section_Guard guard(lock());
  // Indexing creates the inner map for a size not seen before.
  gcids_[file_size][cid] = gcid;
}

void File_Object_Database::release() {
  Critical_Section_Guard guard(lock());
  gcids_.clear();
}
