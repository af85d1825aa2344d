/*
 * Chooses between the looked-up address of a domain and a configured fallback text. from() copies
 * both settings into the object, so a later change of the settings needs a new object. current()
 * takes whatever answer is there, while wait() holds its caller until one arrives or stopping is
 * asked for.
 */
#include "tessera/core/report_server_address.h"

#include "tessera/core/seed_host_app.h"

Report_Server_Address::Report_Server_Address(std::string domain, std::string fallback_ip, names::Host_Lookups lookups)
    : domain_(std::move(domain)), fallback_ip_(std::move(fallback_ip)), lookups_(std::move(lookups)) {}

Report_Server_Address Report_Server_Address::from(const SeedHostApp& app) {
  return Report_Server_Address(app.get_report_domain(), app.get_string(fallback_ip_key, fallback_ip_default));
}

std::string Report_Server_Address::current() const {
  names::Host_Answer answer;
  if (lookups_.latest(domain_, answer) && answer.error == 0) return answer.address.get_host_addr();
  return fallback_ip_;
}

std::string Report_Server_Address::wait(const names::Host_Lookups::Stopped& stopped) const {
  names::Host_Answer answer;
  // A wait that was given up returns empty text even when a fallback is set.
  if (!lookups_.wait(domain_, answer, stopped)) return "";
  if (answer.error == 0) return answer.address.get_host_addr();
  if (fallback_ip_.empty()) {
    KX_LOG_WARN(class_logger(), "report server " << domain_ << " does not resolve and " << fallback_ip_key
                                                 << " is not set; no report is sent");
  } else {
    KX_LOG_WARN(class_logger(), "report server " << domain_ << " does not resolve; using " << fallback_ip_);
  }
  return fallback_ip_;
}
