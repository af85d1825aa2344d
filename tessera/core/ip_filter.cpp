/*
 * Decides by the first matching range whether an address is allowed, so where ranges overlap their
 * order matters.
 */
#include "tessera/core/ip_filter.h"

#include "common/socket_helpers.h"

#include <arpa/inet.h>

bool IP_Filter::allows(std::uint32_t address) const {
  std::uint32_t a = ntohl(address);
  for (const Range& r : ranges_) {
    if (ntohl(r.begin) <= a && a <= ntohl(r.end)) return r.type > 0;
  }
  return default_type_ > 0;
}

void IP_Filter::set(const std::vector<Range>& ranges, std::int32_t default_type) {
  clear();
  ranges_ = ranges;
  // clear() has just set the default type to 1, so -1 leaves it there.
  if (default_type != -1) default_type_ = default_type;
  for (const Range& r : ranges_) {
    KX_LOG_INFO(class_logger(), "ipfilter: [" << ip_to_string(r.begin) << "-" << ip_to_string(r.end)
                                              << "] type: " << r.type);
  }
}

void IP_Filter::clear() {
  ranges_.clear();
  default_type_ = 1;
}
