// The settings that the publish service's hub clients share: a hub's port and the deadline of
// one hub request.
#pragma once

#include <ace/Time_Value.h>

#include <cstdint>

class SeedHostApp;

// The port under `key`, 80 when absent; a value that is no port is logged and 80 is used.
std::uint16_t hub_port_setting(const SeedHostApp& app, const char* key);
// seedhost.hub.command.timeout.seconds, 30 when absent. Every request keeps a deadline: a value
// below 1 second takes the default.
ACE_Time_Value hub_command_timeout(const SeedHostApp& app);
