/*
 * Passes records between threads through one process-wide store keyed by media path, checking ids
 * and size only on the way out.
 */
#include "tessera/catalogue/fresh_records.h"

#include "tessera/catalogue/hand_over_store.h"
#include "tessera/catalogue/seed_file_info.h"

namespace Fresh_Records {

namespace {

Hand_Over_Store<Records>& fresh_store() {
  static Hand_Over_Store<Records> s;
  return s;
}

}  // namespace

void put(const std::string& media_path, Records records) { fresh_store().put(media_path, std::move(records)); }

std::optional<Records> take(const SeedFileInfo& record) {
  std::optional<Records> records = fresh_store().take(record.path);
  // The entry has already left the store, so a mismatch discards it and a second take finds
  // nothing.
  if (records && (records->cid != record.cid || records->gcid != record.gcid || records->size != record.filesize)) {
    return std::nullopt;
  }
  return records;
}

void clear() { fresh_store().clear(); }

}  // namespace Fresh_Records
