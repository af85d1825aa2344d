// sentinel: the daemon service program. With an option it manages its own service ("-i",
// "-r", "-s", "-k", "-t") or runs in the console ("-d"); without one the service manager runs
// it as the service.
#include "common/program_version.h"
#include "common/service_frame/win32_service_adaptor.h"
#include "sentinel/service/daemon_service.h"

int main(int argc, char** argv) {
  // Keeps the version marker in the program file: the console's About box reads it there.
  static_cast<void>(kxversion::program_version());
  return run_service_program(argc, argv, sentinel::daemon_program(), sentinel::daemon_svc);
}
