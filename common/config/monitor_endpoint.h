// Monitor_Endpoint: where the publish service's monitor listener is, as its settings file
// ("../conf/seedhost.conf") gives it. The publish service listens there and the console dials
// it; both read it here, so that a value one of them would take differently (for instance
// "7353 # test") cannot leave the console dialling a port the service does not listen on.
//
//   seedhost.monitor.port     the port: a whole decimal number in 1..65535, else 7352 (WARN once)
//   seedhost.monitor.bind.ip  the listening address, dotted IPv4; 0.0.0.0 is every local address;
//                             unset gives 127.0.0.1, anything else 127.0.0.1 too (WARN once)
#pragma once

#include "common/config/config_reader.h"
#include "platform/logging/log.h"

#include <cstdint>
#include <string>

struct Monitor_Endpoint {
  KX_CLASS_LOGGER("Monitor_Endpoint")

  static constexpr const char* k_port_key = "seedhost.monitor.port";
  static constexpr const char* k_bind_ip_key = "seedhost.monitor.bind.ip";
  static constexpr std::uint16_t k_default_port = 7352;
  static constexpr const char* k_default_bind_ip = "127.0.0.1";

  std::string bind_ip = k_default_bind_ip;
  std::uint16_t port = k_default_port;

  // The address a program on this host dials: the listening address, or 127.0.0.1 when the
  // listener takes every local address.
  std::string dial_ip() const;

  static Monitor_Endpoint read(const ConfigReader& settings);
};
