// The tessera program's command line: with one argument "-i", "-r", "-s" or "-k" (any case) it
// installs, removes, starts or stops its own service and prints what happens; with any other
// single argument it does nothing; with none, or two or more, it runs as the service.
// Every message goes to standard output, one a line; the exit code is always 0.
#pragma once

#include "platform/service/service_dispatcher.h"

namespace publish_service {

// The program's main: `service_main` runs on the service thread when the service manager
// started the program.
int run_program(int argc, char** argv, const svc::Service_Main_Function& service_main);

void install_service();
void remove_service();
void start_service();
void stop_service_by_control();

}  // namespace publish_service
