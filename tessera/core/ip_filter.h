// The IP filter that the advert query listener consults: address ranges with a type each, the
// first range holding an address decides, else the default type; a type above 0 allows.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/logging/log.h"

class IP_Filter {
 public:
  // Both ends in network byte order (as the monitor command carries them), inclusive.
  struct Range {
    std::uint32_t begin;
    std::uint32_t end;
    std::int32_t type;
  };

  // `address` in network byte order. Ranges compare in numeric address order, so that
  // 10.0.0.255 lies below 10.0.1.0 whatever the machine's byte order.
  bool allows(std::uint32_t address) const;

  // Replaces the ranges; the default type becomes `default_type`, or 1 when that is -1.
  void set(const std::vector<Range>& ranges, std::int32_t default_type);

  void clear();
  void add_range(const Range& range) { ranges_.push_back(range); }
  void set_default_type(std::int32_t type) { default_type_ = type; }
  std::int32_t default_type() const { return default_type_; }
  const std::vector<Range>& ranges() const { return ranges_; }

 private:
  KX_CLASS_LOGGER("IP_Filter")

  std::vector<Range> ranges_;  // in insertion order
  std::int32_t default_type_ = 1;
};
