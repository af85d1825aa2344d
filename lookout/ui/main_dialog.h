// CMainDlg: the console's one top-level window, run modally by the program: the toolbar with
// the menu, the server's domain and upload port and the service switch, the three pages, and
// the status bar. The core's threads reach it only through the GUI bridge, so every public
// operation here runs on the GUI thread.
#pragma once

#include "lookout/ui/facades.h"
#include "platform/logging/log.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>

class QAction;
class QLabel;
class QMenu;
class QTabWidget;
class QToolBar;
class Gui_Bridge;

class CMainDlg : public QDialog {
 public:
  KX_CLASS_LOGGER("MainDlg")

  static constexpr const char* k_title = "TovrinQUMA服务器 0.87Beta";
  static constexpr int k_close_command = 32796;
  static constexpr int k_cancel_command = 2;

  // What the dialog asks of the core's managers.
  struct Core_Calls {
    std::function<void()> request_seed_info;  // the seed-file manager's request 8
    std::function<void()> update_path_info;   // the publish-path manager's recount
  };

  CMainDlg(Ui_Services services, Gui_Bridge& bridge, Core_Calls core, QWidget* parent = nullptr);
  ~CMainDlg() override;

  // Status bar text of one progress report; nothing while the service is not running.
  //   kind 0: a total files, b published; 1: scanning starts; 2: file d of c, `name`;
  //   3: `name` published (only when not empty).
  void UpdatePublishProgress(int kind, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                             const std::string& name);
  // Publishing finished: every seed record is asked for again.
  void SyncSeedFileInfo();
  // After a directory recount: the path counts and the views that show them.
  void RefreshPathInfo();

  void OnAbout();
  // Ends the modal loop with the command id (the close command, or Cancel).
  void OnCloseCmd(int command);
  // Esc and the close box act as Cancel.
  void reject() override;

  QString status_text() const;
  QToolBar* toolbar() const { return toolbar_; }
  QTabWidget* tabs() const { return tabs_; }
  QMenu* menu() const { return menu_; }

 protected:
  Ui_Services services_;
  Gui_Bridge& bridge_;
  Core_Calls core_;

  void set_status_text(const QString& text);

 private:
  void build_toolbar();
  void build_pages();

  QToolBar* toolbar_ = nullptr;
  QMenu* menu_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QLabel* status_ = nullptr;
};
