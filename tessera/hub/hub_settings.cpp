#include "tessera/hub/hub_settings.h"

#include "platform/logging/log.h"
#include "tessera/core/seed_host_app.h"

std::uint16_t hub_port_setting(const SeedHostApp& app, const char* key, const char* who) {
  int port = app.get_int(key, 80);
  if (port >= 1 && port <= 65535) return static_cast<std::uint16_t>(port);
  KX_LOG_WARN(kxlog::get(who), key << "=" << port << " is no port, 80 is used");
  return 80;
}

ACE_Time_Value hub_command_timeout(const SeedHostApp& app) {
  int timeout = app.get_int("seedhost.hub.command.timeout.seconds", 30);
  return ACE_Time_Value(timeout >= 1 ? timeout : 30);
}
