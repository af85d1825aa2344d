// lookout: the operator's console of the VOD server.
#include "common/program_version.h"
#include "lookout/ui/console_app.h"

int main(int argc, char** argv) {
  // Keeps the version marker in the program file: the About box and crash reports read it there.
  static_cast<void>(kxversion::program_version());
  return console_app::run(argc, argv);
}
