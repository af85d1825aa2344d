// CrashMail: started by a crashed program with "/ini=<settings file>"; shows the crash and can
// restart the program.
#include "crashmail/viewer/crash_viewer.h"

#include <QApplication>

#include <string>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::string settings_path;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument.rfind("/ini=", 0) == 0) settings_path = argument.substr(5);
  }
  // A quoted path (as a command line may give it) loses its quotes.
  if (settings_path.size() >= 2 && settings_path.front() == '"' && settings_path.back() == '"') {
    settings_path = settings_path.substr(1, settings_path.size() - 2);
  }
  if (settings_path.empty()) return 2;
  crashmail::Crash_Viewer viewer(crashmail::read_crash_info(settings_path));
  viewer.show();
  return app.exec();
}
