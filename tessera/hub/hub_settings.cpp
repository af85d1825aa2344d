/*
 * Reads shared hub settings and replaces unusable values with defaults, so a timeout of 0 or -5
 * becomes 30 seconds.
 */
#include "tessera/hub/hub_settings.h"

#include "platform/logging/log.h"
#include "tessera/core/seed_host_app.h"

std::uint16_t hub_port_setting(const SeedHostApp& app, const char* key) {
  return static_cast<std::uint16_t>(app.get_int_in(key, 80, 1, 65535));
}

ACE_Time_Value hub_command_timeout(const SeedHostApp& app) {
  int timeout = app.get_int("seedhost.hub.command.timeout.seconds", 30);
  return ACE_Time_Value(timeout >= 1 ? timeout : 30);
}
