// The reachability checker's endpoint, read once from "../conf/adminsvr.conf", and the result
// word that the reachability check leaves for others to read.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "common/config/config_reader.h"
#include "platform/logging/log.h"
#include "platform/names/host_lookups.h"

class AdminSvrConf {
 public:
  // The network's checker; a setting, since it belongs to the network the server joins.
  static constexpr const char* default_monitor_host = "check.quma.invalid";
  static constexpr int default_monitor_port = 20001;

  // The process-wide instance, created (and its file read) on first use.
  static AdminSvrConf& instance();

  // Reads `path`; a missing file leaves the defaults. The checker's host name is kept: it is
  // looked up where the check runs, never on the service thread.
  explicit AdminSvrConf(const std::string& path = "../conf/adminsvr.conf");

  const std::string& get_monitor_host() const { return monitor_host_; }
  // The checker's first IPv4 address, dotted, through the process's shared lookups: empty when
  // its name does not resolve (logged), or when `stopped` ended the wait for the lookup first.
  std::string get_monitor_ip(const names::Host_Lookups::Stopped& stopped) const;
  int get_monitor_port() const { return monitor_port_; }

  std::uint32_t get_result() const { return result_.load(); }
  void set_result(std::uint32_t result) { result_.store(result); }

 private:
  KX_CLASS_LOGGER("AdminSvrConf")

  ConfigReader conf_;
  std::string monitor_host_;
  int monitor_port_ = default_monitor_port;
  std::atomic<std::uint32_t> result_{0};
};
