// The file-object table as the notification framework's proxy (id 202), through which the
// publish mediator reads and stores the GCIDs that the hub supplies.
#pragma once

#include "tessera/pure_mvc/proxy.h"

#include <cstdint>
#include <string>

class File_Object_Database;

class File_Object_Database_Proxy : public PureMVC::Proxy {
 public:
  explicit File_Object_Database_Proxy(File_Object_Database& database);

  std::string find_gcid(const std::string& cid, std::uint64_t file_size) const;
  void update_gcid(const std::string& cid, std::uint64_t file_size, const std::string& gcid);

 private:
  File_Object_Database& database_;
};
