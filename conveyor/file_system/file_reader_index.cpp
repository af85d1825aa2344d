#include "conveyor/file_system/file_reader_index.h"

namespace conveyor {

bool File_Reader_Index::add(File_Data_Handler* requester, int file) {
  auto [it, inserted] = by_requester_.try_emplace(requester, file);
  // A session asks for piece after piece of the same file: that changes nothing here, and
  // finding the requester again in its file's set would cost a tree walk per request.
  if (!inserted && it->second == file) return false;
  if (!inserted) {
    remove(requester);
    by_requester_.emplace(requester, file);
  }
  auto& readers = by_file_[file];
  const bool first = readers.empty();
  readers.insert(requester);
  return first;
}

void File_Reader_Index::remove(File_Data_Handler* requester) {
  auto it = by_requester_.find(requester);
  if (it == by_requester_.end()) return;
  auto f = by_file_.find(it->second);
  if (f != by_file_.end()) {
    f->second.erase(requester);
    if (f->second.empty()) by_file_.erase(f);
  }
  by_requester_.erase(it);
}

void File_Reader_Index::clear() {
  by_requester_.clear();
  by_file_.clear();
}

std::size_t File_Reader_Index::count(int file) const {
  auto f = by_file_.find(file);
  return f == by_file_.end() ? 0 : f->second.size();
}

}  // namespace conveyor
