/*
 * Keeps entries in a deque in first-seen order, with a hash index from path to position. The
 * index's keys are views into the stored paths, so entries are appended or updated in place and
 * never removed singly.
 */
#include "tessera/catalogue/loaded_files.h"

#include "tessera/catalogue/seed_file_info.h"
#include "tessera/core/id_helpers.h"

#include <algorithm>

bool Loaded_Files::add(const SeedFileInfo& record) {
  File file{record.path, record.cid, record.gcid, record.filesize, record.mid};
  const auto at = index_.find(record.path);
  if (at == index_.end()) {
    files_.push_back(std::move(file));
    // The key must view the path inside the deque, not the caller's record, which may be gone by
    // the next lookup.
    index_.emplace(files_.back().path, files_.size() - 1);
    return true;
  }
  File& held = files_[at->second];
  if (held.size == file.size && held.cid == file.cid && held.gcid == file.gcid && held.mid == file.mid) return false;
  // Field by field: the index's key views the held path, which stays.
  held.cid = file.cid;
  held.gcid = file.gcid;
  held.size = file.size;
  held.mid = file.mid;
  return true;
}

const Loaded_Files::File* Loaded_Files::find(const std::string& path) const {
  const auto at = index_.find(path);
  return at == index_.end() ? nullptr : &files_[at->second];
}

int Loaded_Files::count_loaded() const {
  return static_cast<int>(std::count_if(files_.begin(), files_.end(),
                                        [](const File& f) { return f.mid != SeedFileInfo::MID_NOT_LOADED; }));
}

void Loaded_Files::clear() {
  // The index goes first, while the paths its keys view still exist.
  index_.clear();
  files_.clear();
}

bool Loaded_Files::dump(std::FILE* out) const {
  bool ok = true;
  for (const File& f : files_) {
    // The write stands left of `&& ok`, so later entries are still attempted after one fails.
    ok = std::fprintf(out, "%s, %llu, %s\n", id_to_hex40(f.cid.data()).c_str(), static_cast<unsigned long long>(f.size),
                      f.path.c_str()) >= 0 && ok;
  }
  return ok;
}
