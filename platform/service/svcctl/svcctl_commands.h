// The commands of svcctl over an opened registry. Each prints its outcome on standard output and
// its failures on standard error ("svcctl: what: reason") and returns the tool's exit code:
// 0 success, 1 failure, 2 a wrong command line.
#pragma once

#include "platform/service/service_manager.h"

#include <string>

namespace svcctl {

// Prints "svcctl: what: " and the last error; returns 1.
int failed(const std::string& what);

int list(svc::Service_Manager& scm);
int query(svc::Service& service);
int start(svc::Service& service);
// Stops the service and waits until it has stopped; a service still starting is waited for
// (a bounded time) and then stopped, one already stopping is waited for.
int stop(svc::Service& service);
int config(svc::Service& service, const std::string& type);

// Starts the automatic services one after the other, each until it runs, so that a stop right
// after boot finds them running; prints each outcome and a count.
int boot(svc::Service_Manager& scm);
// Stops every automatic service that is not stopped (what a system stop runs, after boot).
int stop_automatic(svc::Service_Manager& scm);

}  // namespace svcctl
