#include "lookout/ui/console_app.h"

#include "lookout/app/console_core.h"
#include "lookout/core/monitor_cmd_handler.h"
#include "lookout/core/seed_file_manager.h"
#include "lookout/core/ui_sink.h"
#include "lookout/paths/publish_path_manager.h"
#include "lookout/ui/close_on_signal.h"
#include "lookout/ui/desktop_facades.h"
#include "lookout/ui/gui_bridge.h"
#include "lookout/ui/single_instance.h"
#include "platform/logging/log.h"

#include <QApplication>
#include <QIcon>
#include <QPointer>

#include <memory>

void console_app::attach(Gui_Bridge& bridge) { CSeedFileManager::instance().add_listener(&bridge); }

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
  core.monitor_port = [] { return console_core::worker().monitor_port(); };
  core.movie.paths = &CPublishPathManager::instance();
  core.movie.seeds = [] { return CSeedFileManager::existing(); };
  core.movie.start_poller = [] { return console_core::start_publish_poller(); };
  core.movie.publish_idle = [] { return console_core::publish_idle(); };
  return core;
}

int console_app::run(int argc, char** argv) {
  QApplication app(argc, argv);
  Single_Instance instance;
  if (instance.acquire() == Single_Instance::Start::second) {
    instance.activate_running();
    return 0;
  }
  QPointer<CMainDlg> shown;
  Close_On_Signal closer([&shown] {
    if (shown) shown->reject();
  });
  // Before the worker starts, gone after every thread is joined.
  auto bridge = std::make_unique<Gui_Bridge>();
  // The program folder becomes the working directory: icons and settings are named from it.
  if (!console_core::start()) return 1;
  attach(*bridge);
  QApplication::setWindowIcon(QIcon("./ico/lookout.ico"));
  {
    Qt_Ui_Prompts prompts;
    Exec_Modal_Runner modal;
    Desktop_Opener opener;
    System_Clock clock;
    Worker_Request_Sink requests(console_core::worker());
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
    // No thread reaches the window from here on: the sink is cleared, then the poller, the
    // recount thread and the worker are joined (and the store saved, the managers gone), and
    // only then does the dialog go. Completions still queued find no window.
    ui_sink::clear();
    console_core::shutdown();
    bridge->set_dialog(nullptr);
    dialog.reset();
  }
  bridge.reset();
  kxlog::shutdown();
  return 0;
}
