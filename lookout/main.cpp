// lookout: the operator's console of the VOD server.
#include "lookout/ui/console_app.h"

int main(int argc, char** argv) {
  return console_app::run(argc, argv);
}
