// conveyor: the data transmission service program. With an option it manages its own service
// ("-i", "-r", "-s", "-k", "-t") or runs in the console ("-d"); without one the service manager
// runs it as the service.
#include "common/crash_loader/crash_loader.h"
#include "common/program_version.h"
#include "common/service_frame/win32_service_adaptor.h"
#include "conveyor/services/conveyor_service.h"

#include <string>

int main(int argc, char** argv) {
  // Crash capture first, silent (a service has no desktop), with files of its own: the
  // programs share bin/.
  kxcrash::load_crash_reporter({"conveyor", std::string(kxversion::program_version()),
                                "conveyor.BugDetail.dat", "conveyor.CrashMail.ini", true});
  return run_service_program(argc, argv, conveyor_program(), conveyor_svc);
}
