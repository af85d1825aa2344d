// The console program: one instance, the core's start, the main dialog, and the orderly end.
#pragma once

#include "lookout/ui/main_dialog.h"

class Gui_Bridge;

namespace console_app {

// Once the core runs (console_core::start): the bridge hears the seed-file manager's changes.
void attach(Gui_Bridge& bridge);
// What the main dialog asks of the running core's managers and worker.
CMainDlg::Core_Calls core_calls();

// The whole run; 0 also when a copy already runs (that copy's window is raised instead).
int run(int argc, char** argv);

}  // namespace console_app
