// svcctl supervise: the foreground mode that an init system runs (the systemd unit
// vodserver-services.service, with Restart= so that systemd brings this mode itself back).
//
// It starts the services of automatic start as boot does, then once a second starts again an
// automatic service whose process ended without a stop request (it reads as stopped with 1067,
// "the process terminated unexpectedly"); one that ends again within a minute of that start
// waits 2 s before the next, then twice as long each time, up to a minute. A service that was asked to stop, through svcctl, the
// console or its own program, reports the stopped state itself and is left stopped. SIGTERM,
// SIGINT or SIGHUP (the unit's stop) stop the automatic services as stop-automatic does, and the
// mode ends.
//
// The registry's ".supervisor" file is locked by the one supervisor of a registry and tells the
// next one how the last ended: "running" when it died (killed, crashed) while it watched the
// services, else "stopped" (or "booting", "stopping": it died while it started or stopped them,
// and the next one boots them again). A supervisor that finds "running" takes over: it starts
// nothing anew, so a service stopped by request meanwhile stays stopped, and only restarts the
// services that died.
#pragma once

#include "platform/service/service_manager.h"

namespace svcctl {

// Exit code 0 after a stop by signal in which every stop succeeded; 1 when another supervisor
// holds the registry, the registry cannot be used, or a stop failed.
int supervise(svc::Service_Manager& scm);

}  // namespace svcctl
