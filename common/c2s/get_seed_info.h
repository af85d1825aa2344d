// GetSeedInfo (131) asks for the published files: all of them, one path, or every path that
// begins with a directory text; GetSeedInfoResp (132) lists them.
#pragma once

#include "common/c2s/c2s_items.h"
#include "common/c2s/c2s_message.h"

#include <vector>

class GetSeedInfo : public C2SMessage<GetSeedInfo> {
 public:
  static constexpr std::uint32_t k_type = 131;
  static constexpr const char* k_name = "GET_SEED_INFO";

  // Wire: u8 m_is_get_all | only when it is 0: u8 m_is_dir | string m_str_path
  template <class Self, class Io>
  static void fields(Self& m, Io& io) {
    io.u8(m.m_is_get_all);
    if (m.m_is_get_all == 0) {
      io.u8(m.m_is_dir);
      io.str(m.m_str_path);
    }
  }
  std::string to_string() const override;

  std::uint8_t m_is_get_all = 0;
  std::uint8_t m_is_dir = 0;
  std::string m_str_path;
};

class GetSeedInfoResp : public C2SMessage<GetSeedInfoResp> {
 public:
  static constexpr std::uint32_t k_type = 132;
  static constexpr const char* k_name = "GetSeedInfoResp";

  // Wire: i16 m_result | only when it is 0: u32 count | count x SeedInfoItem
  template <class Self, class Io>
  static void fields(Self& m, Io& io) {
    io.u16(m.m_result);
    if (m.m_result != 0) return;
    io.list(m.m_seeds, SeedInfoItem::k_min_wire_size, [](auto& in_out, auto& seed) {
      in_out.str(seed.filepath);
      in_out.u64(seed.filesize);
      in_out.u32(seed.bitrate);
      in_out.u32(seed.status);
      in_out.str(seed.quma_url);
      in_out.str(seed.buf_adv);
      in_out.str(seed.pause_adv);
      in_out.str(seed.running_adv);
      in_out.str(seed.text_adv);
    });
  }
  std::string to_string() const override { return to_string_tagged(k_name); }
  // The log text under another tag (the console's class of the same message).
  std::string to_string_tagged(const char* tag) const;

  std::int16_t m_result = 0;
  std::vector<SeedInfoItem> m_seeds;
};
