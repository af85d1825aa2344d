#include "tessera/catalogue/held_files.h"

#include "tessera/catalogue/seed_file_info.h"
#include "tessera/catalogue/seed_file_list.h"

#include <algorithm>

namespace {

bool path_before(const Held_Files::File& file, const std::string& path) { return file.path < path; }

}  // namespace

Held_Files::Held_Files(const SeedFileList& catalogue) : catalogue_(&catalogue) {
  // Room made before the lock is taken; a file or two added meanwhile still fit after growing.
  files_.reserve(catalogue.size());
  catalogue.for_each_record([this](const SeedFileInfo& record) {
    files_.push_back(File{record.path, record.filesize, record.mid});
    if (!record.is_not_to_be_loaded()) ++loaded_;
  });
  // Sorted once the lock is given back.
  std::sort(files_.begin(), files_.end(), [](const File& a, const File& b) { return a.path < b.path; });
}

const Held_Files::File* Held_Files::find(const std::string& path) const {
  const auto at = std::lower_bound(files_.begin(), files_.end(), path, path_before);
  return at != files_.end() && at->path == path ? &*at : nullptr;
}

bool Held_Files::holds_loaded(const std::string& path) const {
  const File* file = find(path);
  return file != nullptr && file->mid != SeedFileInfo::MID_NOT_LOADED;
}

std::span<const Held_Files::File> Held_Files::starting_with(const std::string& prefix) const {
  // The paths that begin with the prefix sort together, from the prefix itself onwards.
  const auto first = std::lower_bound(files_.begin(), files_.end(), prefix, path_before);
  auto last = first;
  while (last != files_.end() && last->path.starts_with(prefix)) ++last;
  return {first, last};
}

std::optional<SeedFileInfo> Held_Files::fetch(const std::string& path) const {
  if (catalogue_ == nullptr || find(path) == nullptr) return std::nullopt;
  return catalogue_->record_of(path);
}
