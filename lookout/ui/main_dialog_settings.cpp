// The main dialog's settings half: the server's domain and upload port, kept equal in
// conveyor's settings.conf, and the two change flows.
#include "common/socket_helpers.h"
#include "lookout/core/app_paths.h"
#include "lookout/core/console_utility.h"
#include "lookout/core/monitor_settings.h"
#include "lookout/core/server_info.h"
#include "lookout/ui/display_text.h"
#include "lookout/ui/dlg_modify_domain.h"
#include "lookout/ui/dlg_modify_upload_port.h"
#include "lookout/ui/main_dialog.h"
#include "lookout/upload_port/upload_port_settings.h"
#include "platform/service/service_types.h"

#include <arpa/inet.h>

namespace {

// Takes a long so that the check comes before any narrowing to 16 bits: 65537 is refused here,
// whereas the cast would turn it into 1.
bool is_service_port(long port) {
  return port >= CDlgModifyUploadPort::k_lowest && port <= CDlgModifyUploadPort::k_highest;
}

}  // namespace

// The console's own setting wins over conveyor's. With 8080 here and 9000 there, conveyor's file
// gets 8080 and a running service is restarted; at the next load both are equal and no restart
// follows.
void CMainDlg::LoadServerSettings() {
  CMonitorSettings& settings = CMonitorSettings::instance();
  std::string ip = settings.get_string("seedhost.cdn.bind.ip", "");
  const int port = settings.get_int("seedhost.cdn.bind.port", 8080);

  if (!is_service_port(port)) {
    // Written as 16 bits it could never equal the stored port again: every start would rewrite
    // conveyor's file and restart the daemon service.
    KX_LOG_WARN(class_logger(), "seedhost.cdn.bind.port " << port
                                    << " is no upload port (1 to 65534): ../conf/settings.conf is left as it is");
  } else {
    Settings conveyor;
    conveyor.set_file(app_file("../conf/settings.conf"));
    conveyor.load();
    // The comparison must come before set_port, after which the two values would always match.
    const bool differs = conveyor.port() != static_cast<std::uint16_t>(port);
    conveyor.set_port(static_cast<std::uint16_t>(port));
    conveyor.save();
    // The restart follows the save, so the new port is already in the file when the service starts
    // again.
    if (differs) RestartServiceIfRunning();
  }

  // The local address is only a fallback in memory and is not written to the settings, so it is
  // looked up again at each load. If the lookup fails, the domain stays empty.
  if (ip.empty()) {
    std::uint32_t address = 0;
    if (get_local_ipv4(address)) ip = ip_to_string(htonl(address));
  }
  domainText = ip;
  portText = std::to_string(port);
  ServerInfo& info = server_info();
  info.CDNPort.store(static_cast<std::uint32_t>(port));
  info.AdvPort.store(static_cast<std::uint32_t>(port + 1));
  info.set_ServerAddr(ip);
}

// Queries the service directly instead of relying on the flag that OnTimer1 updates only once per
// tick. A failed query or any state other than running leaves the service alone.
void CMainDlg::RestartServiceIfRunning() {
  std::uint32_t state = 0;
  if (!services_.service_control.query(k_daemon_service, state) || state != svc::SERVICE_RUNNING) return;
  services_.service_control.stop(k_daemon_service);
  services_.service_control.start(k_daemon_service);
}

void CMainDlg::notify_next_start() {
  if (server_info().service_running.load() == 1) {
    services_.prompts.information(this, "提示", "该配置将在下次服务启动后生效。");
  }
}

// Cancelling changes nothing. The shared server address is not updated here; LoadServerSettings
// sets it from the saved value.
void CMainDlg::OnModifyDomain() {
  CDlgModifyDomain dialog(QString::fromStdString(domainText), this);
  if (services_.modal.run(dialog) != QDialog::Accepted) return;
  notify_next_start();
  domainText = dialog.text().toStdString();
  CMonitorSettings& settings = CMonitorSettings::instance();
  settings.set_string("seedhost.cdn.bind.ip", domainText);
  settings.save();
  // The service state has not changed, so the current one is passed back while the toolbar takes
  // the new text.
  UpdateToolbar(serviceDisplayState);
}

// Both files receive the same port, so the next LoadServerSettings finds no difference and does
// not restart the service. The shared CDNPort and AdvPort are left alone here.
void CMainDlg::OnModifyUploadPort() {
  CDlgModifyUploadPort dialog(QString::fromStdString(portText), this);
  if (services_.modal.run(dialog) != QDialog::Accepted) return;
  notify_next_start();
  const long port = string_to_long(dialog.text().toStdString());
  portText = dialog.text().toStdString();
  CMonitorSettings& settings = CMonitorSettings::instance();
  settings.set_int("seedhost.cdn.bind.port", static_cast<int>(port));
  settings.save();
  // The dialog takes service ports only; the services are restarted by the operator.
  Settings conveyor;
  conveyor.set_file(app_file("../conf/settings.conf"));
  conveyor.load();
  conveyor.set_port(static_cast<std::uint16_t>(port));
  conveyor.save();
  UpdateToolbar(serviceDisplayState);
}
