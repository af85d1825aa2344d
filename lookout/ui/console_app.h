// The console program: one instance, start-up, the main dialog, and the orderly shutdown.
#pragma once

#include "lookout/ui/main_dialog.h"

class CMonitorCmdHandler;
class Gui_Bridge;

namespace console_app {

inline constexpr const char* k_title = "TovrinQUMA服务器 0.87Beta";
inline constexpr const char* k_log_properties = "../conf/log4c_monitor.properties";

// Loads the crash reporter beside the program and starts its capture; a missing library is
// ignored. Always true.
bool InitCrashMail();

// The command worker: its thread runs from InitApp to stop_threads.
CMonitorCmdHandler& command_worker();

// The first steps of the start (the working directory is the program's folder): logging, the
// crash reporter, the settings store with its first-run defaults, the managers, the worker's
// thread. The bridge hears the seed-file manager's changes from before the worker starts.
void InitApp(Gui_Bridge& bridge);
// Ends every thread of the core before the dialog goes, so no call of theirs is in flight. The
// recount thread is joined with its manager (ExitApp); it reaches the window only through the
// UI sink, which is cleared before.
void stop_threads();
// The rest, once the dialog is gone: the store saves, then the managers go.
void ExitApp(Gui_Bridge& bridge);
// What the main dialog asks of the managers and the worker.
CMainDlg::Core_Calls core_calls();

// The whole run; 0 also when a copy already runs (that copy's window is raised instead).
int run(int argc, char** argv);

}  // namespace console_app
