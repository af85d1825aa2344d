// GetScanRate (125) asks for the scan progress; GetScanRateResp (126) reports it.
#pragma once

#include "common/c2s/c2s_message.h"

class GetScanRate : public C2SEmptyMessage<GetScanRate> {
 public:
  static constexpr std::uint32_t k_type = 125;
  static constexpr const char* k_name = "GET_SCAN_RATE";
  static constexpr const char* k_tag = k_name;
};

class GetScanRateResp : public C2SMessage<GetScanRateResp> {
 public:
  static constexpr std::uint32_t k_type = 126;
  static constexpr const char* k_name = "GET_SCAN_RATE_RESP";

  // Wire: i16 m_stat | u32 m_filenum | u32 m_fileindex | string m_filepath |
  //       u32 m_total_block | u32 m_cur_block | u32 m_total_filenum | u32 m_release_filenum
  template <class Self, class Io>
  static void fields(Self& m, Io& io) {
    io.u16(m.m_stat);
    io.u32(m.m_filenum);
    io.u32(m.m_fileindex);
    io.str(m.m_filepath);
    io.u32(m.m_total_block);
    io.u32(m.m_cur_block);
    io.u32(m.m_total_filenum);
    io.u32(m.m_release_filenum);
  }
  std::string to_string() const override;

  std::int16_t m_stat = 0;  // 0 idle, 1 scanning, 2 computing ids, 3 publishing done
  std::uint32_t m_filenum = 0;
  std::uint32_t m_fileindex = 0;
  std::string m_filepath;  // names collected since the previous query, packed (name_list.h)
  std::uint32_t m_total_block = 0;
  std::uint32_t m_cur_block = 0;
  std::uint32_t m_total_filenum = 0;
  std::uint32_t m_release_filenum = 0;
};
