/*
 * Builds the shared object on the first call, once even if threads race.
 */
#include "lookout/core/server_info.h"

ServerInfo& server_info() {
  static ServerInfo info;
  return info;
}
