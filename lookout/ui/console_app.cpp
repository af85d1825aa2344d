#include "lookout/ui/console_app.h"

#include "common/crash_loader/crash_loader.h"
#include "common/program_version.h"
#include "lookout/core/app_paths.h"
#include "lookout/core/monitor_cmd_handler.h"
#include "lookout/core/monitor_settings.h"
#include "lookout/core/seed_file_manager.h"
#include "lookout/core/server_info.h"
#include "lookout/core/ui_sink.h"
#include "lookout/paths/publish_path_manager.h"
#include "lookout/sqlite/quma_sql.h"
#include "lookout/ui/close_on_signal.h"
#include "lookout/ui/desktop_facades.h"
#include "lookout/ui/gui_bridge.h"
#include "lookout/ui/main_dialog.h"
#include "lookout/ui/single_instance.h"
#include "platform/logging/log.h"

#include <QApplication>
#include <QIcon>
#include <QPointer>

#include <unistd.h>

#include <cstdio>
#include <memory>

namespace {

log4cplus::Logger& global_logger() {
  static log4cplus::Logger logger = kxlog::get("global");
  return logger;
}

}  // namespace

CMonitorCmdHandler& console_app::command_worker() {
  static CMonitorCmdHandler worker;
  return worker;
}

void console_app::InitApp(Gui_Bridge& bridge) {
  server_info().service_running.store(0);
  kxlog::configure(console_app::k_log_properties);
  console_app::InitCrashMail();
  CMonitorSettings::instance();
  InitDefaultSettings();
  CPublishPathManager::instance();
  CSeedFileManager& seeds = CSeedFileManager::instance();
  seeds.attach_worker(command_worker());
  seeds.add_listener(&bridge);
  command_worker().start();
}

void console_app::stop_threads() { command_worker().stop(); }

void console_app::ExitApp(Gui_Bridge& bridge) {
  command_worker().stop();  // already stopped: returns at once
  if (CSeedFileManager* seeds = CSeedFileManager::existing()) seeds->remove_listener(&bridge);
  CMonitorSettings::destroy();
  CSeedFileManager::destroy();
  CPublishPathManager::destroy();
}

CMainDlg::Core_Calls console_app::core_calls() {
  CMainDlg::Core_Calls core;
  core.request_seed_info = [] { CSeedFileManager::instance().request_seed_info(); };
  core.update_path_info = [] {
    CPublishPathManager& paths = CPublishPathManager::instance();
    paths.update_publish_path_info();
    paths.recount_totals();
  };
  core.path_counts = [] {
    std::uint32_t total = 0, published = 0;
    CPublishPathManager::instance().get_totals(total, published);
    return std::pair<std::uint32_t, std::uint32_t>{total, published};
  };
  core.monitor_port = [] { return command_worker().monitor_port(); };
  return core;
}

bool console_app::InitCrashMail() {
  kxcrash::load_crash_reporter({k_title, std::string(kxversion::program_version()), "", "", false});
  return true;
}

int console_app::run(int argc, char** argv) {
  QApplication app(argc, argv);
  Single_Instance instance;
  if (instance.acquire() == Single_Instance::Start::second) {
    instance.activate_running();
    return 0;
  }
  // Every file is named relative to the program's folder ("../conf", "../dat").
  if (init_app_paths_from_executable() && ::chdir(app_paths().binPath.c_str()) != 0) {
    // Logging is not configured yet; the files named relative to the folder will be missed.
    std::perror("lookout: cannot enter the program folder");
  }
  QApplication::setWindowIcon(QIcon("./ico/lookout.ico"));

  QPointer<CMainDlg> shown;
  Close_On_Signal closer([&shown] {
    if (shown) shown->reject();
  });
  // Before the worker starts, gone after every thread is joined.
  auto bridge = std::make_unique<Gui_Bridge>();
  InitApp(*bridge);
  const AppPaths& paths = app_paths();
  KX_LOG_INFO(global_logger(), "qumaPath=" << paths.basePath << ", binPath=" << paths.binPath
                                           << ", exportFile=" << paths.exportFile);
  invokeDBStatRef();
  {
    Qt_Ui_Prompts prompts;
    Exec_Modal_Runner modal;
    Desktop_Opener opener;
    System_Clock clock;
    Worker_Request_Sink requests(command_worker());
    Core_Service_Control service_control;
    auto dialog = std::make_unique<CMainDlg>(Ui_Services{prompts, modal, opener, clock, requests, service_control},
                                             *bridge, core_calls());
    shown = dialog.get();
    bridge->set_dialog(dialog.get());
    ui_sink::set(bridge.get());
    instance.on_activate([&shown] {
      if (!shown) return;
      shown->showNormal();
      shown->raise();
      shown->activateWindow();
    });
    dialog->OnInitDialog();
    dialog->exec();
    instance.on_activate(nullptr);
    ui_sink::clear();
    stop_threads();
    bridge->set_dialog(nullptr);
    dialog.reset();
  }
  ExitApp(*bridge);
  bridge.reset();
  kxlog::shutdown();
  return 0;
}
