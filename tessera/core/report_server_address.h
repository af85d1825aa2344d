// Report_Server_Address: where the report server is, from `report.domain` and its fallback
// `report.fallback.ip`. The domain's lookup goes through the process's shared lookups and never
// runs on the service thread: until it has answered, the address is what it is for a domain that
// does not resolve (the fallback, or none), and it is picked up once it has. Thread-safe.
#pragma once

#include "platform/logging/log.h"
#include "platform/names/host_lookups.h"

#include <string>

class SeedHostApp;

class Report_Server_Address {
 public:
  // Setting of the main configuration: the report server's address when its host name does not
  // resolve. None by default, so that nothing goes to an address that no operator chose.
  static constexpr const char* fallback_ip_key = "report.fallback.ip";
  static constexpr const char* fallback_ip_default = "";

  Report_Server_Address(std::string domain, std::string fallback_ip,
                        names::Host_Lookups lookups = names::Host_Lookups::shared());
  static Report_Server_Address from(const SeedHostApp& app);

  // Never blocks: the dotted address of the domain's latest answer, else the fallback; empty
  // when there is neither yet. Begins the domain's lookup when its answer is missing or stale.
  std::string current() const;
  // For a worker thread: waits for the domain's answer, giving up when `stopped` says so. The
  // resolved address, else the fallback (logged); empty when there is neither (logged) or when
  // the wait was given up.
  std::string wait(const names::Host_Lookups::Stopped& stopped) const;

 private:
  KX_CLASS_LOGGER("seedhost")

  std::string domain_;
  std::string fallback_ip_;
  mutable names::Host_Lookups lookups_;
};
