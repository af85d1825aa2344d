#include "lookout/ui/main_dialog.h"

#include "lookout/core/app_paths.h"
#include "lookout/core/server_info.h"
#include "lookout/ui/dlg_about.h"
#include "lookout/ui/gui_bridge.h"

#include <QAction>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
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
}

CMainDlg::~CMainDlg() = default;

void CMainDlg::build_toolbar() {
  toolbar_ = new QToolBar(this);
  toolbar_->setObjectName("1028");
  toolbar_->setFixedHeight(28);
  toolbar_->setIconSize(QSize(16, 16));
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

  menu_ = new QMenu(this);
  QAction* about = menu_->addAction("关于");
  about->setObjectName("32795");
  connect(about, &QAction::triggered, this, [this] { OnAbout(); });
  QAction* close = menu_->addAction("关闭界面");
  close->setObjectName("32796");
  connect(close, &QAction::triggered, this, [this] { OnCloseCmd(k_close_command); });

  QAction* menu_button = toolbar_->addAction(QIcon("./ico/menu.ico"), "菜单");
  menu_button->setObjectName("1035");
  connect(menu_button, &QAction::triggered, this, [this] {
    // Below the toolbar's left edge, 5 pixels into its bottom.
    menu_->popup(toolbar_->mapToGlobal(QPoint(0, toolbar_->height() - 5)));
  });
  toolbar_->addSeparator();
}

void CMainDlg::build_pages() {
  tabs_ = new QTabWidget(this);
  tabs_->addTab(new QWidget(tabs_), "影视管理");
  tabs_->addTab(new QWidget(tabs_), "数据统计");
  tabs_->addTab(new QWidget(tabs_), "选项设置");
  tabs_->setCurrentIndex(0);
}

QString CMainDlg::status_text() const { return status_->text(); }

void CMainDlg::set_status_text(const QString& text) { status_->setText(text); }

void CMainDlg::UpdatePublishProgress(int kind, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                                     const std::string& name) {
  if (server_info().service_running.load() != 1) return;
  const QString file = QString::fromStdString(name);
  switch (kind) {
    case 0:
      set_status_text(QString("总文件数：%1，已发布文件数：%2").arg(a).arg(b));
      break;
    case 1:
      set_status_text("开始扫描...");
      break;
    case 2:
      set_status_text(QString("(%1/%2)正在发布影片：%3").arg(d).arg(c).arg(file));
      break;
    case 3:
      if (!file.isEmpty()) set_status_text(QString("已发布文件: %1").arg(file));
      break;
    default:
      break;
  }
}

void CMainDlg::SyncSeedFileInfo() {
  if (core_.request_seed_info) core_.request_seed_info();
}

void CMainDlg::RefreshPathInfo() {
  if (core_.update_path_info) core_.update_path_info();
}

void CMainDlg::OnAbout() {
  CDlgAbout about(app_paths().binPath, this);
  services_.modal.run(about);
}

void CMainDlg::OnCloseCmd(int command) { done(command); }

void CMainDlg::reject() { OnCloseCmd(k_cancel_command); }
