// CMainDlg: the console's one top-level window, run modally by the program: the toolbar with
// the menu, the server's domain and upload port and the daemon service's switch, the three
// pages, and the status bar. It follows the daemon service every 2 seconds, starts and stops it
// through the command worker, and keeps conveyor's P2P port equal to the upload port. The core's
// threads reach it only through the GUI bridge, so every public operation runs on the GUI thread.
#pragma once

#include "lookout/ui/facades.h"
#include "lookout/ui/movie_manager.h"
#include "platform/logging/log.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QTabWidget;
class QTimer;
class QToolBar;
class CWndAuthDomain;
class CWndIPFilter;
class CWndServerInfo;
class CWndSettingItemSelector;
class CWndSettingPane;
class CWndStatRefer;
class Gui_Bridge;

class CMainDlg : public QDialog {
 public:
  KX_CLASS_LOGGER("MainDlg")

  static constexpr const char* k_title = "TovrinQUMA服务器 0.87Beta";
  static constexpr const char* k_daemon_service = "QUMADaemonService";
  static constexpr int k_close_command = 32796;
  static constexpr int k_cancel_command = 2;
  // What the toolbar shows of the daemon service.
  enum Display_State { running = 0, stopped = 1, starting = 2, stopping = 3 };

  // What the dialog asks of the core's managers and worker.
  struct Core_Calls {
    std::function<void()> request_seed_info;  // the seed-file manager's request 8
    std::function<void()> update_path_info;   // the publish-path manager's recount
    // The publish-path manager's totals: media files, published files.
    std::function<std::pair<std::uint32_t, std::uint32_t>()> path_counts;
    std::function<std::uint16_t()> monitor_port;  // the command worker's
    // The movie page's managers (null: an empty page) and publish-progress poller; the URL
    // export reads the seed records through it too.
    CMovieManager::Core movie;
  };

  CMainDlg(Ui_Services services, Gui_Bridge& bridge, Core_Calls core, QWidget* parent = nullptr);
  ~CMainDlg() override;

  // Reads the server settings, starts the timers and takes the first look at the service.
  void OnInitDialog();

  // Status bar text of one progress report; nothing while the service is not running.
  //   kind 0: a total files, b published; 1: scanning starts; 2: file d of c, `name`;
  //   3: `name` published (only when not empty).
  void UpdatePublishProgress(int kind, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                             const std::string& name);
  // Publishing finished: every seed record is asked for again.
  void SyncSeedFileInfo();
  // After a directory recount: the path counts, then the views that show them.
  void RefreshPathInfo();
  void OnSeedFileInfoUpdate();
  // The play-URL export (mode 0 the tree's folder, 1 every folder, 2 `files`): asks for its
  // settings, writes exportFile and opens it.
  void AdvanceExportUrlToFile(int mode, const std::vector<std::string>& files);

  // The domain and port of the toolbar, conveyor's port, and the shared server information.
  void LoadServerSettings();
  void RestartServiceIfRunning();

  // Timer 1 (2 s): the daemon service's state. Timer 2 (10 s): the port probe.
  void OnTimer1();
  void OnTimer2();
  void UpdateToolbar(int state);

  void OnStartStopService();
  void OnModifyDomain();
  void OnModifyUploadPort();
  void OnAbout();
  // Ends the modal loop with the command id (the close command, or Cancel).
  void OnCloseCmd(int command);
  // Esc and the close box act as Cancel.
  void reject() override;

  // Completions of the worker's requests (0 success, 1 failure), run on the GUI thread.
  void OnStartServerFinished(int result);
  void OnStopServerFinished(int result);
  void OnUpdateServerInfoFinished(int result);
  void OnUpdatePortInfoFinished(int result);

  QString status_text() const;
  QToolBar* toolbar() const { return toolbar_; }
  QAction* action(int id) const;
  QTabWidget* tabs() const { return tabs_; }
  QMenu* menu() const { return menu_; }
  CMovieManager* movie_page() const { return movie_.get(); }
  CWndServerInfo* server_info_pane() const { return server_info_pane_; }
  CWndSettingPane* setting_pane() const { return setting_pane_; }
  CWndSettingItemSelector* setting_selector() const { return setting_selector_; }
  CWndAuthDomain* auth_domain_pane() const { return auth_domain_pane_; }
  CWndIPFilter* ip_filter_pane() const { return ip_filter_pane_; }
  CWndStatRefer* stat_refer() const { return stat_refer_; }
  QTimer* timer1() const { return timer1_; }
  QTimer* timer2() const { return timer2_; }
  int display_state() const { return serviceDisplayState; }

 private:
  void build_toolbar();
  void build_pages();
  void set_status_text(const QString& text);
  void start_timers();
  void stop_timers();
  void post(std::uint32_t id, void (CMainDlg::*completion)(int));
  void PostUpdateServerInfo();
  void PostUpdatePortInfo();
  // The notice that a changed setting takes effect at the next service start.
  void notify_next_start();

  Ui_Services services_;
  Gui_Bridge& bridge_;
  Core_Calls core_;

  std::string domainText;
  std::string portText;
  int serviceDisplayState = stopped;

  QToolBar* toolbar_ = nullptr;
  QMenu* menu_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QLabel* status_ = nullptr;
  QTimer* timer1_ = nullptr;
  QTimer* timer2_ = nullptr;
  CWndSettingItemSelector* setting_selector_ = nullptr;
  CWndSettingPane* setting_pane_ = nullptr;
  CWndServerInfo* server_info_pane_ = nullptr;
  std::unique_ptr<CMovieManager> movie_;
  CWndAuthDomain* auth_domain_pane_ = nullptr;
  CWndIPFilter* ip_filter_pane_ = nullptr;
  CWndStatRefer* stat_refer_ = nullptr;
};
