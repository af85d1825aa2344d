/*
 * Builds a statistics message that adds no parameters of its own.
 */
#include "tessera/hub/ping_command.h"

Ping_Command::Ping_Command(SeedHostApp& app) : QUMA_Report_Command(1, command_code, 1, "Ping", app) {}
