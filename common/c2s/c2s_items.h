// The list items of the monitor protocol.
#pragma once

#include <cstdint>
#include <string>

// A path in the advert and file-operation requests. Wire: u8 is_dir | string path.
struct PathItem {
  static constexpr std::uint32_t k_min_wire_size = 5;
  std::uint8_t is_dir = 0;  // non-zero: the path names a directory
  std::string path;
};

// A trusted-domain entry; the domain "default" carries the default type.
// Wire: u32 type | string domain.
struct AuthDomainItem {
  static constexpr std::uint32_t k_min_wire_size = 8;
  std::uint32_t type = 0;
  std::string domain;
};

// An IP filter range. The addresses are IPv4 in network byte order (first octet in the lowest
// byte), so on the wire each stands in dotted order. Wire: u32 type | u32 begin_ip | u32 end_ip.
struct IPFilterItem {
  static constexpr std::uint32_t k_wire_size = 12;
  std::uint32_t type = 0;
  std::uint32_t begin_ip = 0;
  std::uint32_t end_ip = 0;
};

// One published file in the seed-information answer.
// Wire: string filepath | u64 filesize | u32 bitrate | u32 status | string quma_url |
//       string buf_adv | string pause_adv | string running_adv | string text_adv
struct SeedInfoItem {
  static constexpr std::uint32_t k_min_wire_size = 40;
  std::string filepath;
  std::uint64_t filesize = 0;  // bytes
  std::uint32_t bitrate = 0;
  std::uint32_t status = 0;  // 1: published
  std::string quma_url;      // play URL
  std::string buf_adv;
  std::string pause_adv;
  std::string running_adv;
  std::string text_adv;
};

// The publish service's name for a seed-information entry.
using PublishedFileRecord = SeedInfoItem;
