// Source_Counts: the connections a listener holds per source IPv4 address, which it checks
// before it takes one more from an address that may hold only so many. An address that holds
// none is forgotten, so the table stays as small as the set of connected addresses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

class Source_Counts {
 public:
  std::size_t held_by(std::uint32_t source) const;
  void add(std::uint32_t source) { ++counts_[source]; }
  // One connection of source fewer; nothing for an address that holds none.
  void remove(std::uint32_t source);
  // Addresses that hold at least one connection.
  std::size_t sources() const { return counts_.size(); }

 private:
  std::unordered_map<std::uint32_t, std::size_t> counts_;
};
