/*
 * Reads the monitor's port and listening address from the settings. Each is checked on its own, so
 * a refused value falls back to its default without affecting the other.
 */
#include "common/config/monitor_endpoint.h"

#include "common/config/strict_setting.h"

#include <arpa/inet.h>

namespace {

// Both programs read the endpoint more than once; a refused value is reported once.
Setting_Warnings& endpoint_warnings() {
  static Setting_Warnings warnings;
  return warnings;
}

}  // namespace

std::string Monitor_Endpoint::dial_ip() const { return bind_ip == "0.0.0.0" ? k_default_bind_ip : bind_ip; }

Monitor_Endpoint Monitor_Endpoint::read(const ConfigReader& settings) {
  Monitor_Endpoint endpoint;
  // The limits 1 and 65535 keep the narrowing cast free of loss.
  endpoint.port = static_cast<std::uint16_t>(
      read_strict_int(settings, k_port_key, k_default_port, 1, 65535, endpoint_warnings(), class_logger()));
  const std::string ip = settings.get_string(k_bind_ip_key, k_default_bind_ip);
  in_addr parsed{};
  if (::inet_pton(AF_INET, ip.c_str(), &parsed) == 1) {
    endpoint.bind_ip = ip;
  } else if (endpoint_warnings().first(k_bind_ip_key, ip)) {
    KX_LOG_WARN(class_logger(),
                "setting " << k_bind_ip_key << "='" << ip << "' is not an IPv4 address; using " << k_default_bind_ip);
  }
  return endpoint;
}
