#include "tessera/core/admin_svr_conf.h"

#include "common/socket_helpers.h"

AdminSvrConf& AdminSvrConf::instance() {
  static AdminSvrConf conf;
  return conf;
}

AdminSvrConf::AdminSvrConf(const std::string& path) : conf_(path) {
  conf_.load();
  std::string host = conf_.get_string("admin.monitor", default_monitor_host);
  monitor_ip_ = resolve_host(host);
  if (monitor_ip_.empty()) KX_LOG_WARN(class_logger(), "cannot resolve admin.monitor host: " << host);
  monitor_port_ = conf_.get_int("admin.monitor.port", default_monitor_port);
}
