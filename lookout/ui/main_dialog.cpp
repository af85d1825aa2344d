/*
 * Assembles the console's main window and keeps its toolbar and status line in step with the
 * service and the publishing work. The constructor builds the widgets, but the timers rest until
 * OnInitDialog has loaded the settings and shown the first state. Progress reports and count
 * changes meet in UpdatePublishProgress, which writes the status line. Calls into the core go
 * through the functions in core_, and the ways of closing shown here pass through OnCloseCmd,
 * which stops the timers.
 */
#include "lookout/ui/main_dialog.h"

#include "lookout/core/app_paths.h"
#include "lookout/core/server_info.h"
#include "lookout/ui/dlg_about.h"
#include "lookout/ui/gui_bridge.h"
#include "lookout/ui/movie_manager.h"
#include "lookout/ui/server_info_pane.h"
#include "lookout/ui/setting_pane.h"
#include "lookout/ui/wnd_auth_domain.h"
#include "lookout/ui/wnd_ip_filter.h"
#include "lookout/ui/wnd_stat_refer.h"

#include <QAction>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

CMainDlg::CMainDlg(Ui_Services services, Gui_Bridge& bridge, Core_Calls core, QWidget* parent)
    : QDialog(parent), services_(services), bridge_(bridge), core_(std::move(core)) {
  setWindowTitle(k_title);
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint);
  setMinimumSize(700, 500);
  resize(700, 500);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(3);
  build_toolbar();
  layout->addWidget(toolbar_);
  build_pages();
  layout->addWidget(tabs_, 1);

  auto* bar = new QStatusBar(this);
  bar->setObjectName("205");
  bar->setFixedHeight(20);
  bar->setSizeGripEnabled(false);
  status_ = new QLabel("状态栏", bar);
  bar->addWidget(status_, 1);
  layout->addWidget(bar);

  // The timers are only prepared here; start_timers sets them going once the dialog has its
  // initial data.
  timer1_ = new QTimer(this);
  timer1_->setInterval(2000);
  connect(timer1_, &QTimer::timeout, this, &CMainDlg::OnTimer1);
  timer2_ = new QTimer(this);
  timer2_->setInterval(10000);
  connect(timer2_, &QTimer::timeout, this, &CMainDlg::OnTimer2);
}

CMainDlg::~CMainDlg() {
  // The page's windows go while the dialog is still whole.
  movie_.reset();
}

void CMainDlg::build_toolbar() {
  toolbar_ = new QToolBar(this);
  toolbar_->setObjectName("1028");
  toolbar_->setFixedHeight(28);
  toolbar_->setIconSize(QSize(16, 16));
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

  menu_ = new QMenu(this);
  QAction* about = menu_->addAction("关于");
  about->setObjectName("32795");
  connect(about, &QAction::triggered, this, &CMainDlg::OnAbout);
  QAction* close = menu_->addAction("关闭界面");
  close->setObjectName("32796");
  // The menu ends the dialog with a different code from reject, so the caller can tell the two
  // apart.
  connect(close, &QAction::triggered, this, [this] { OnCloseCmd(k_close_command); });

  // The icon paths are relative, so they are looked up from the working directory of the process.
  QAction* menu_button = toolbar_->addAction(QIcon("./ico/menu.ico"), "菜单");
  menu_button->setObjectName("1035");
  connect(menu_button, &QAction::triggered, this, [this] {
    // At the toolbar's left edge, 5 pixels above its bottom.
    menu_->popup(toolbar_->mapToGlobal(QPoint(0, toolbar_->height() - 5)));
  });
  toolbar_->addSeparator();
  // The text is left empty because UpdateToolbar writes it. The object name set below is the key
  // by which action finds the button.
  QAction* domain = toolbar_->addAction(QIcon("./ico/domain.ico"), QString());
  domain->setObjectName("1023");
  domain->setToolTip("点击修改域名");
  connect(domain, &QAction::triggered, this, &CMainDlg::OnModifyDomain);
  QAction* port = toolbar_->addAction(QIcon("./ico/upload_port.ico"), QString());
  port->setObjectName("1024");
  port->setToolTip("点击修改上传端口");
  connect(port, &QAction::triggered, this, &CMainDlg::OnModifyUploadPort);
  QAction* service = toolbar_->addAction(QIcon("./ico/service_stop.ico"), QString());
  service->setObjectName("1025");
  connect(service, &QAction::triggered, this, &CMainDlg::OnStartStopService);
}

void CMainDlg::build_pages() {
  tabs_ = new QTabWidget(this);
  CMovieManager::Dialog_Calls movie_calls;
  // The movie manager gets its way back to this dialog as functions that capture this, so it must
  // not use them after the dialog is gone; the destructor therefore ends it first.
  movie_calls.refresh_path_info = [this] { RefreshPathInfo(); };
  movie_calls.export_urls = [this](int mode, const std::vector<std::string>& files) {
    AdvanceExportUrlToFile(mode, files);
  };
  movie_ = std::make_unique<CMovieManager>(services_, bridge_, core_.movie, std::move(movie_calls));
  tabs_->addTab(movie_->Create(tabs_), "影视管理");
  auto* statistics = new QSplitter(Qt::Horizontal, tabs_);
  auto* stat_selector = new CWndSettingItemSelector({"网站调用统计"}, statistics);
  statistics->addWidget(stat_selector);
  stat_refer_ = new CWndStatRefer(services_, statistics);
  statistics->addWidget(stat_refer_);
  statistics->setSizes({130, 560});
  stat_selector->setCurrentRow(0);
  tabs_->addTab(statistics, "数据统计");

  auto* settings = new QSplitter(Qt::Horizontal, tabs_);
  setting_selector_ = new CWndSettingItemSelector({"综合信息", "信任域设置", "IP过滤设置"}, settings);
  setting_pane_ = new CWndSettingPane(settings);
  server_info_pane_ = new CWndServerInfo(core_.monitor_port, setting_pane_);
  // The pane is passed twice, once as the widget to show and once as the CSettingPaneBase that is
  // told of events. The order of these calls must match the titles of the selector, where row 0
  // belongs to pane 0.
  setting_pane_->add_pane(server_info_pane_, server_info_pane_);
  auth_domain_pane_ = new CWndAuthDomain(services_, bridge_, setting_pane_);
  setting_pane_->add_pane(auth_domain_pane_, auth_domain_pane_);
  ip_filter_pane_ = new CWndIPFilter(services_, bridge_, setting_pane_);
  setting_pane_->add_pane(ip_filter_pane_, ip_filter_pane_);
  settings->addWidget(setting_selector_);
  settings->addWidget(setting_pane_);
  settings->setSizes({130, 560});
  setting_pane_->SwitchPane(0);
  setting_selector_->setCurrentRow(0);
  // The selector is linked after the first row and pane are set, so choosing the initial row does
  // not switch panes through it.
  setting_selector_->set_pane(setting_pane_);
  tabs_->addTab(settings, "选项设置");
  tabs_->setCurrentIndex(0);
}

// The search covers the toolbar's children, so the ids of the popup menu's entries are not found
// and give null.
QAction* CMainDlg::action(int id) const { return toolbar_->findChild<QAction*>(QString::number(id)); }

QString CMainDlg::status_text() const { return status_->text(); }

void CMainDlg::set_status_text(const QString& text) { status_->setText(text); }

void CMainDlg::OnInitDialog() {
  // The settings come first because UpdateToolbar shows domainText and portText.
  LoadServerSettings();
  UpdateToolbar(server_info().service_running.load() == 1 ? running : stopped);
  start_timers();
  // The first pass is made directly, otherwise it would come only when the 2 second interval has
  // run out.
  OnTimer1();
}

void CMainDlg::UpdateToolbar(int state) {
  serviceDisplayState = state;
  QAction* domain = action(1023);
  QAction* port = action(1024);
  QAction* service = action(1025);
  domain->setText(QString("域名/IP: %1").arg(QString::fromStdString(domainText)));
  port->setText(QString("上传端口: %1").arg(QString::fromStdString(portText)));
  // The three buttons work only in a settled state, so a second start or stop, or a changed
  // setting, cannot be requested from here while the service is changing over.
  const bool enabled = state == running || state == stopped;
  for (QAction* a : {domain, port, service}) a->setEnabled(enabled);
  switch (state) {
    case running:
      service->setText("服务正在运行");
      service->setIcon(QIcon("./ico/service_start.ico"));
      service->setToolTip("点击停止服务");
      break;
    case stopped:
      service->setText("服务已停止(点击启动)");
      service->setIcon(QIcon("./ico/service_stop.ico"));
      service->setToolTip("点击启动服务");
      break;
    // The two passing states set no icon, so the one of the state before stays in view.
    case starting:
      service->setText("服务正在启动");
      service->setToolTip("正在启动服务");
      break;
    default:
      service->setText("服务正在停止");
      service->setToolTip("正在停止服务");
      break;
  }
}

void CMainDlg::UpdatePublishProgress(int kind, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                                     const std::string& name) {
  // Reports that arrive while the service is not running are dropped, and the status line keeps
  // its text.
  if (server_info().service_running.load() != 1) return;
  const QString file = QString::fromStdString(name);
  switch (kind) {
    case 0:
      // The kind decides which numbers count: here a is the total and b the published files, while
      // kind 2 uses c and d.
      set_status_text(QString("总文件数：%1，已发布文件数：%2").arg(a).arg(b));
      break;
    case 1:
      set_status_text("开始扫描...");
      break;
    case 2:
      // With c = 10 and d = 3 the text begins "(3/10)". The file name is inserted last, so a "%1"
      // inside a name is not replaced by a later argument.
      set_status_text(QString("(%1/%2)正在发布影片：%3").arg(d).arg(c).arg(file));
      break;
    case 3:
      // A report without a name leaves the former text in place.
      if (!file.isEmpty()) set_status_text(QString("已发布文件: %1").arg(file));
      break;
    default:
      break;
  }
}

void CMainDlg::SyncSeedFileInfo() {
  // The functions in core_ are optional, and an empty one makes the call do nothing.
  if (core_.request_seed_info) core_.request_seed_info();
}

void CMainDlg::RefreshPathInfo() {
  // The core's update is called before the views are refreshed, so that they read the counts after
  // it.
  if (core_.update_path_info) core_.update_path_info();
  // Then every view of the counts: this dialog first, then the movie tree and explorer.
  OnSeedFileInfoUpdate();
  // The pointer is null while the movie manager is being constructed and again during its
  // destruction, when a call back to this dialog could still come.
  if (movie_) movie_->RefreshViews();
}

void CMainDlg::OnSeedFileInfoUpdate() {
  KX_LOG_DEBUG(class_logger(), "OnSeedFileInfoUpdate()");
  // Without a source of counts both numbers show as 0. Passing them on as kind 0 also applies the
  // check that the service is running.
  const auto counts = core_.path_counts ? core_.path_counts() : std::pair<std::uint32_t, std::uint32_t>{0, 0};
  UpdatePublishProgress(0, counts.first, counts.second, 0, 0, std::string());
}

void CMainDlg::OnAbout() {
  // The dialog is a local object with a parent: it is destroyed on return and leaves the parent's
  // list of children then, so it is not deleted twice.
  CDlgAbout about(app_paths().binPath, this);
  services_.modal.run(about);
}

void CMainDlg::OnCloseCmd(int command) {
  // The timers stop before done, so no further timer pass begins once the dialog has finished.
  stop_timers();
  done(command);
}

// Escape and the window's close button reach QDialog::reject, which would end the dialog with the
// timers still running; the override sends them through the common closing path.
void CMainDlg::reject() { OnCloseCmd(k_cancel_command); }

void CMainDlg::start_timers() {
  timer1_->start();
  timer2_->start();
}

void CMainDlg::stop_timers() {
  timer1_->stop();
  timer2_->stop();
}
