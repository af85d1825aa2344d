// This server's identity towards the network: the hardware address of its first real network
// adapter, the peer id made from it, and the token digest of publish URLs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using Mac_Address = std::array<std::uint8_t, 6>;

// One network adapter as the system lists it; `description` is the interface name here.
struct Adapter_Info {
  std::string description;
  Mac_Address address{};
};

// The address of the first adapter, of at most the first 11, that is neither a dial-up,
// serial-line or virtual adapter by its description nor one whose address is a known
// placeholder (all zeros, broadcast, tunnel and virtual-machine ranges).
std::optional<Mac_Address> pick_adapter_address(const std::vector<Adapter_Info>& adapters);

// Writes the chosen adapter's 6 address bytes. `length` gives the room at `out` (at least 6)
// and is set to 6 on success.
bool get_mac_address(std::uint8_t* out, std::size_t* length);

// 16 characters: the 12 upper-case hex digits of the adapter address and "0000", cached per
// address + port. Without an adapter address: "??@^#&$!~%??0001" (not cached).
std::string get_peer_id(std::uint32_t address, std::uint16_t port);

using Tid_Key = std::array<std::uint8_t, 8>;
// The network's token key; the `castfiles.pub.tid.key` setting overrides it.
constexpr Tid_Key default_tid_key = {0x51, 0x55, 0x4D, 0x41, 0x54, 0x49, 0x44, 0x31};

// 32 upper-case hex digits and a NUL: MD5 of ~threshold (u32 LE), the low 32 bits of the size
// (u32 LE) and the 8-byte key. False for a null output.
bool make_tid(std::uint32_t threshold, std::uint64_t file_size, char* out,
              const Tid_Key& key = default_tid_key);
