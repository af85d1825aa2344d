/*
 * Forwards lookups and updates unchanged to the table, which asserts the arguments and takes the
 * lock itself, so neither is repeated here.
 */
#include "tessera/catalogue/file_object_database_proxy.h"

#include "tessera/catalogue/file_object_database.h"
#include "common/nlib/gid_table.h"

// The table is held by reference and not owned, so it must outlive the proxy.
File_Object_Database_Proxy::File_Object_Database_Proxy(File_Object_Database& database)
    : PureMVC::Proxy(NLib::GIDS::file_object_database_proxy, &database), database_(database) {}

std::string File_Object_Database_Proxy::find_gcid(const std::string& cid, std::uint64_t file_size) const {
  return database_.find_gcid(cid, file_size);
}

void File_Object_Database_Proxy::update_gcid(const std::string& cid, std::uint64_t file_size,
                                             const std::string& gcid) {
  database_.update_gcid(cid, file_size, gcid);
}
