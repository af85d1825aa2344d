/*
 * Decides whether an IPv4 address may send orders: the list built at construction is searched
 * first, and only then is the callback asked for its current address.
 */
#include "tessera/listeners/transfer_sender_filter.h"

#include "common/text_helpers.h"

#include <arpa/inet.h>

#include <algorithm>

Transfer_Sender_Filter::Transfer_Sender_Filter(std::string_view allow_ips, Report_Server_Ip report_server_ip)
    : report_server_ip_(std::move(report_server_ip)) {
  add("127.0.0.1");
  std::vector<std::string> listed;
  split_tokens(allow_ips, ",; \t", listed);
  for (const std::string& ip : listed) add(ip);
}

void Transfer_Sender_Filter::add(std::string_view text) {
  in_addr address{};
  if (::inet_pton(AF_INET, std::string(text).c_str(), &address) != 1) {
    KX_LOG_WARN(class_logger(), allow_ips_key << ": '" << text << "' is not an IPv4 address; left out");
    return;
  }
  allowed_.push_back(address.s_addr);
}

bool Transfer_Sender_Filter::allows(std::uint32_t address) const {
  if (std::find(allowed_.begin(), allowed_.end(), address) != allowed_.end()) return true;
  if (!report_server_ip_) return false;
  const std::string report_server = report_server_ip_();
  in_addr parsed{};
  // An empty or unparsable answer, such as a host name, matches nobody.
  return !report_server.empty() && ::inet_pton(AF_INET, report_server.c_str(), &parsed) == 1 && parsed.s_addr == address;
}
