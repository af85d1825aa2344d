// Transfer_Sender_Filter: the addresses that may order transfers: 127.0.0.1, the report
// server's address and those of the setting transfer_listener.allow.ips.
#pragma once

#include "platform/logging/log.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class Transfer_Sender_Filter {
 public:
  static constexpr const char* allow_ips_key = "transfer_listener.allow.ips";

  // The report server's current address, dotted, or empty when unknown; asked at each check,
  // on the loop thread, so it must not block.
  using Report_Server_Ip = std::function<std::string()>;

  // `allow_ips`: dotted IPv4 addresses separated by ',', ';' or blanks; an entry that is not an
  // address is logged and left out.
  Transfer_Sender_Filter(std::string_view allow_ips, Report_Server_Ip report_server_ip);

  // `address` in network byte order.
  bool allows(std::uint32_t address) const;

 private:
  KX_CLASS_LOGGER("Transfer_Sender_Filter")

  void add(std::string_view text);

  std::vector<std::uint32_t> allowed_;  // network byte order
  Report_Server_Ip report_server_ip_;
};
