// The main dialog's service half: the daemon service's state, its start and stop through the
// command worker, and the requests that refresh the server information.
#include "lookout/core/server_info.h"
#include "lookout/ui/gui_bridge.h"
#include "lookout/ui/main_dialog.h"
#include "lookout/ui/server_info_pane.h"
#include "platform/service/service_types.h"

#include <QTimer>

// The request carries no parameter bytes, hence size 0. Its completion must be added before the
// post, which gives the request away. Wrapping it through the bridge brings the member function
// back to the GUI thread.
void CMainDlg::post(std::uint32_t id, void (CMainDlg::*completion)(int)) {
  auto request = std::make_unique<Request>(id, 0);
  request->completion.add(bridge_.completion(this, completion));
  services_.requests.post(std::move(request));
}

void CMainDlg::PostUpdateServerInfo() { post(7, &CMainDlg::OnUpdateServerInfoFinished); }

void CMainDlg::PostUpdatePortInfo() { post(9, &CMainDlg::OnUpdatePortInfoFinished); }

// A failed query counts as stopped. The stopped branch repeats on every tick, while the running
// branch acts only when the flag goes from 0 to 1: that tick posts requests 7 and 9, the next one
// posts neither.
void CMainDlg::OnTimer1() {
  ServerInfo& info = server_info();
  std::uint32_t state = 0;
  if (!services_.service_control.query(k_daemon_service, state) || state != svc::SERVICE_RUNNING) {
    set_status_text("服务已停止");
    info.service_running.store(0);
    // Result 1 tells the pane that there is no port information and skips the seed-record request.
    OnUpdateServerInfoFinished(1);
  } else if (info.service_running.load() == 0) {
    info.service_running.store(1);
    PostUpdateServerInfo();
    PostUpdatePortInfo();
  }
  UpdateToolbar(info.service_running.load() == 1 ? running : stopped);
}

void CMainDlg::OnTimer2() { PostUpdatePortInfo(); }

// The direction follows the flag from the last poll, not a fresh query. Stopping both timers keeps
// a tick from replacing the transitional text and toolbar state.
void CMainDlg::OnStartStopService() {
  if (server_info().service_running.load() == 1) {
    post(1, &CMainDlg::OnStopServerFinished);
    set_status_text("正在停止服务...");
    UpdateToolbar(stopping);
  } else {
    post(0, &CMainDlg::OnStartServerFinished);
    set_status_text("正在启动服务...");
    UpdateToolbar(starting);
  }
  // Both come back with the completion.
  timer1_->stop();
  timer2_->stop();
}

void CMainDlg::OnStartServerFinished(int result) {
  if (result == 0) {
    KX_LOG_DEBUG(class_logger(), "OnStartServerFinished: 0");
    set_status_text("启动服务成功，正在更新状态");
  } else {
    set_status_text("启动服务失败");
  }
  // The timers restart on failure too, or polling would end. After a successful start the flag is
  // still 0, so the first tick that sees the service running requests its information.
  timer1_->start();
  timer2_->start();
}

void CMainDlg::OnStopServerFinished(int result) {
  set_status_text(result == 0 ? "停止服务成功" : "停止服务失败");
  timer1_->start();
  timer2_->start();
  // This state lasts until the next OnTimer1 tick shows what the query finds.
  UpdateToolbar(stopping);
}

void CMainDlg::OnUpdateServerInfoFinished(int result) {
  OnUpdatePortInfoFinished(result);
  if (result == 0) SyncSeedFileInfo();
}

void CMainDlg::OnUpdatePortInfoFinished(int result) { server_info_pane_->UpdatePortInfo(result); }
