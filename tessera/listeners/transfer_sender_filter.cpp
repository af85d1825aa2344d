#include "tessera/listeners/transfer_sender_filter.h"

#include <arpa/inet.h>

#include <algorithm>

Transfer_Sender_Filter::Transfer_Sender_Filter(std::string_view allow_ips, std::string_view report_server_ip) {
  add("127.0.0.1");
  if (!report_server_ip.empty()) add(report_server_ip);
  constexpr std::string_view separators = ",; \t";
  std::size_t at = 0;
  while (at < allow_ips.size()) {
    const std::size_t end = std::min(allow_ips.find_first_of(separators, at), allow_ips.size());
    if (end > at) add(allow_ips.substr(at, end - at));
    at = end + 1;
  }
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
  return std::find(allowed_.begin(), allowed_.end(), address) != allowed_.end();
}
