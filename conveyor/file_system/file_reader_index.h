// Which file each requester reads now (one file per requester), and how many requesters read
// each file: the measure by which eviction ranks blocks.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <unordered_map>

namespace conveyor {

class File_Data_Handler;

class File_Reader_Index {
 public:
  // Records that the requester reads file (moving it off its previous file). True when the
  // file had no requester before.
  bool add(File_Data_Handler* requester, int file);
  void remove(File_Data_Handler* requester);
  void clear();

  // Requesters reading the file now.
  std::size_t count(int file) const;
  // Files read by at least one requester.
  std::size_t files() const { return by_file_.size(); }

 private:
  std::unordered_map<File_Data_Handler*, int> by_requester_;
  std::map<int, std::set<File_Data_Handler*>> by_file_;
};

}  // namespace conveyor
