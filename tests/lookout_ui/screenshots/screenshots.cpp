// Renders the console's windows and dialogs offscreen to PNG files, as they look over a given
// install tree, for scripts/screenshots:
//   lookout_screenshots <install tree> <output folder> [<crash settings file>]
// With a crash settings file (the CrashMail.ini of a crashed program) the crash viewer is drawn
// too.
#include "crashmail/viewer/crash_viewer.h"
#include "lookout/app/console_core.h"
#include "lookout/core/app_paths.h"
#include "lookout/core/monitor_cmd_handler.h"
#include "lookout/core/seed_file_manager.h"
#include "lookout/core/ui_sink.h"
#include "lookout/ui/console_app.h"
#include "lookout/ui/desktop_facades.h"
#include "lookout/ui/dlg_about.h"
#include "lookout/ui/dlg_export_url.h"
#include "lookout/ui/dlg_modify_domain.h"
#include "lookout/ui/dlg_modify_upload_port.h"
#include "lookout/ui/gui_bridge.h"
#include "lookout/ui/main_dialog.h"
#include "lookout/ui/movie_manager.h"
#include "lookout/ui/setting_pane.h"
#include "lookout/ui/wnd_movie_explorer.h"
#include "lookout/ui/wnd_movie_tree.h"
#include "lookout/ui/wnd_stat_refer.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFont>
#include <QPixmap>
#include <QTabWidget>

#include <unistd.h>

#include <cstdio>

namespace {

struct No_Prompts : UiPrompts {
  void information(QWidget*, const QString&, const QString&) override {}
  bool yes_no(QWidget*, const QString&, const QString&) override { return false; }
  std::string choose_folder(QWidget*) override { return {}; }
};
struct No_Modal : ModalRunner {
  int run(QDialog&) override { return QDialog::Rejected; }
};
struct No_Opener : Opener {
  bool open_file(const std::string&) override { return false; }
  bool select_in_folder(const std::string&) override { return false; }
};

bool save(QWidget& window, const QString& folder, const QString& name) {
  window.show();
  QApplication::processEvents();
  const QString path = QDir(folder).filePath(name + ".png");
  if (!window.grab().save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  window.hide();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <install tree> <output folder> [<crash settings file>]\n", argv[0]);
    return 2;
  }
  QApplication app(argc, argv);
  QApplication::setFont(QFont("WenQuanYi Micro Hei", 9));
  const QString out = QString::fromLocal8Bit(argv[2]);
  QDir().mkpath(out);
  init_app_paths(std::string(argv[1]) + "/bin");
  // Icons are named relative to the program folder.
  if (::chdir(app_paths().binPath.c_str()) != 0) std::perror("chdir");
  QApplication::setWindowIcon(QIcon("./ico/lookout.ico"));

  bool ok = true;
  No_Prompts prompts;
  No_Modal modal;
  No_Opener opener;
  System_Clock clock;  // the statistics page starts on yesterday
  // The console's own start over the tree: the dialog shows its services as they run.
  Gui_Bridge bridge;
  Console_Start_Options options;
  options.bin_path = app_paths().binPath;
  options.load_crash_reporter = false;
  if (!console_core::start(options)) return 1;
  console_app::attach(bridge);
  Worker_Request_Sink requests(console_core::worker());
  Core_Service_Control service_control;
  auto dialog_owner = std::make_unique<CMainDlg>(Ui_Services{prompts, modal, opener, clock, requests, service_control},
                                                 bridge, console_app::core_calls());
  CMainDlg& dialog = *dialog_owner;
  bridge.set_dialog(&dialog);
  ui_sink::set(&bridge);
  dialog.OnInitDialog();
  // The first state look posts the server and port probes; their completions come back queued.
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 3000) QApplication::processEvents(QEventLoop::AllEvents, 100);
  ok &= save(dialog, out, "main_dialog");
  // The movie page with the published sample folder chosen in the tree.
  if (CMovieManager* movies = dialog.movie_page()) {
    CSeedFileManager::instance().request_seed_info();
    CWndMovieTree* tree = movies->tree();
    if (tree->root_item()->childCount() > 1) tree->setCurrentItem(tree->root_item()->child(0));
    waited.restart();
    while (waited.elapsed() < 1500) QApplication::processEvents(QEventLoop::AllEvents, 100);
    ok &= save(dialog, out, "movie_page");
    // One folder down in the explorer, its first file chosen for the advert pane.
    CWndMovieExplorer* explorer = movies->explorer();
    for (int row = 0; row < explorer->list()->rowCount(); ++row) {
      const ExplorerEntry* entry = explorer->entry(row);
      if (entry != nullptr && entry->is_dir != 0) {
        explorer->OnDblClick(row);
        break;
      }
    }
    if (explorer->list()->rowCount() > 0) explorer->list()->selectRow(0);
    ok &= save(dialog, out, "movie_explorer");
  }
  CDlgAdvanceExportUrl export_settings(clock, prompts);
  export_settings.time_check()->setChecked(true);
  ok &= save(export_settings, out, "export_url");
  dialog.tabs()->setCurrentIndex(2);
  ok &= save(dialog, out, "server_info");
  dialog.setting_selector()->setCurrentRow(1);
  ok &= save(dialog, out, "trusted_domains");
  dialog.setting_selector()->setCurrentRow(2);
  ok &= save(dialog, out, "ip_filter");
  dialog.setting_selector()->setCurrentRow(0);
  // The statistics of yesterday, the day the pickers start on.
  dialog.tabs()->setCurrentIndex(1);
  dialog.stat_refer()->OnStatReferQuery();
  ok &= save(dialog, out, "stat_refer");
  dialog.tabs()->setCurrentIndex(0);
  CDlgAbout about(app_paths().binPath);
  ok &= save(about, out, "about");
  CDlgModifyDomain domain("vod.example.com");
  ok &= save(domain, out, "modify_domain");
  CDlgModifyUploadPort port("8080");
  ok &= save(port, out, "modify_upload_port");
  if (argc > 3) {
    crashmail::Crash_Viewer viewer(crashmail::read_crash_info(argv[3]));
    ok &= save(viewer, out, "crashmail_viewer");
  }
  ui_sink::clear();
  console_core::shutdown();
  dialog_owner.reset();
  return ok ? 0 : 1;
}
