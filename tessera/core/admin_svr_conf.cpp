/*
 * Loads the monitor's host and port in the constructor and leaves resolving the host to
 * get_monitor_ip.
 */
#include "tessera/core/admin_svr_conf.h"

AdminSvrConf& AdminSvrConf::instance() {
  static AdminSvrConf conf;
  return conf;
}

AdminSvrConf::AdminSvrConf(const std::string& path) : conf_(path) {
  conf_.load();
  monitor_host_ = conf_.get_string("admin.monitor", default_monitor_host);
  monitor_port_ = conf_.get_int("admin.monitor.port", default_monitor_port);
}

std::string AdminSvrConf::get_monitor_ip(const names::Host_Lookups::Stopped& stopped) const {
  names::Host_Answer answer;
  // A wait that was ended returns empty without a warning, unlike a failed lookup.
  if (!names::Host_Lookups::shared().wait(monitor_host_, answer, stopped)) return "";
  if (answer.error == 0) return answer.address.get_host_addr();
  KX_LOG_WARN(class_logger(), "cannot resolve admin.monitor host: " << monitor_host_);
  return "";
}
