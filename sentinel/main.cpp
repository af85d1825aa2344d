// sentinel: the daemon service program. With an option it manages its own service ("-i",
// "-r", "-s", "-k", "-t") or runs in the console ("-d"); without one the service manager runs
// it as the service.
#include "common/service_frame/win32_service_adaptor.h"
#include "sentinel/service/daemon_service.h"

int main(int argc, char** argv) {
  return run_service_program(argc, argv, sentinel::daemon_program(), sentinel::daemon_svc);
}
