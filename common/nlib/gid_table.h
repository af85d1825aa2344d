// The GIDs fixed in the programs, with the names the logs print for them.
#pragma once

#include "common/nlib/gid.h"

#include <array>

namespace NLib {

// Events of the hub client.
namespace RSE {
inline constexpr GID complete = 101;  // the command's response arrived
inline constexpr GID io_error = 102;  // the command failed with an I/O error
}  // namespace RSE

// Event of the Publisher worker.
namespace DE {
inline constexpr GID objects_not_empty = 111;  // finished file objects wait to be taken
}  // namespace DE

// Facade key, notifications, proxies and mediators of the publish service.
namespace GIDS {
inline constexpr GID main_facade = 0;
inline constexpr GID startup = 1;
inline constexpr GID shutdown = 2;
inline constexpr GID gcid_query_result = 3;
inline constexpr GID bcid_insert_result = 4;
inline constexpr GID shub_proxy = 201;
inline constexpr GID file_object_database_proxy = 202;
inline constexpr GID publisher_mediaitor = 211;
}  // namespace GIDS

struct Fixed_GID {
  GID gid;
  const char* name;
};

// In the order of registration.
inline constexpr std::array<Fixed_GID, 11> fixed_gids = {{
    {RSE::complete, "RSE::complete"},
    {RSE::io_error, "RSE::io_error"},
    {DE::objects_not_empty, "DE::objects_not_empty"},
    {GIDS::main_facade, "main_facade"},
    {GIDS::startup, "startup"},
    {GIDS::shutdown, "shutdown"},
    {GIDS::gcid_query_result, "gcid_query_result"},
    {GIDS::bcid_insert_result, "bcid_insert_result"},
    {GIDS::shub_proxy, "Shub_Proxy"},
    {GIDS::file_object_database_proxy, "File_Object_Database_Proxy"},
    {GIDS::publisher_mediaitor, "Publisher_Mediaitor"},
}};

// Registers the fixed table with GID_Manager, in its order; later calls do nothing.
void register_fixed_gids();

}  // namespace NLib
