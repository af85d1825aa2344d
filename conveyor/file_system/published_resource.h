// One published file as conveyor reports it to its rera hubs, and the interface through which
// the file manager hands the list to each hub's proxy.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace conveyor {

struct Published_Resource {
  std::string cid;             // 20 raw bytes, or empty when the row's text was not 40 hex digits
  std::uint64_t file_size = 0; // bytes
  std::string gcid;            // as cid
};

class Rcs_Reporter {
 public:
  virtual ~Rcs_Reporter() = default;
  // Reports the list (forced: whether or not the hub says it still holds it); 0.
  virtual int report_rcs(const std::vector<Published_Resource>& resources, bool force) = 0;
};

}  // namespace conveyor
