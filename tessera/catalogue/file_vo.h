// File_VO: the resource hub's answer to a GCID query, the body of the notification
// gcid_query_result.
#pragma once

#include "tessera/pure_mvc/interfaces.h"

#include <cstdint>
#include <string>

class File_VO : public PureMVC::IObject {
 public:
  File_VO() = default;
  File_VO(std::string cid, std::uint64_t file_size, std::string gcid)
      : cid(std::move(cid)), file_size(file_size), gcid(std::move(gcid)) {}
  std::string to_string() const override { return "File_VO"; }

  std::string cid;  // 20 raw bytes
  std::uint64_t file_size = 0;
  std::string gcid;  // 20 raw bytes; empty when the hub had none
};
