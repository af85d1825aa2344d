#include "tessera/catalogue/fresh_records.h"

#include "tessera/catalogue/seed_file_info.h"

#include <map>
#include <mutex>

namespace Fresh_Records {

namespace {

struct Fresh_Store {
  std::mutex lock;
  std::map<std::string, Records> by_path;
};

Fresh_Store& fresh_store() {
  static Fresh_Store s;
  return s;
}

}  // namespace

void put(const std::string& media_path, Records records) {
  Fresh_Store& s = fresh_store();
  std::lock_guard<std::mutex> guard(s.lock);
  s.by_path.insert_or_assign(media_path, std::move(records));
}

std::optional<Records> take(const SeedFileInfo& record) {
  Fresh_Store& s = fresh_store();
  std::lock_guard<std::mutex> guard(s.lock);
  auto at = s.by_path.find(record.path);
  if (at == s.by_path.end()) return std::nullopt;
  Records records = std::move(at->second);
  s.by_path.erase(at);
  if (records.cid != record.cid || records.gcid != record.gcid || records.size != record.filesize) return std::nullopt;
  return records;
}

void clear() {
  Fresh_Store& s = fresh_store();
  std::lock_guard<std::mutex> guard(s.lock);
  s.by_path.clear();
}

}  // namespace Fresh_Records
