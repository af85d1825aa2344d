// ScanDir (123) asks for a scan of one publish directory or several separated by ";";
// ScanDirResp (124) answers it.
#pragma once

#include "common/c2s/c2s_message.h"

class ScanDir : public C2SMessage<ScanDir> {
 public:
  static constexpr std::uint32_t k_type = 123;
  static constexpr const char* k_name = "SCAN_DIR";

  // Wire: u32 m_atOnceEffect | string m_dir
  template <class Self, class Io>
  static void fields(Self& m, Io& io) {
    io.u32(m.m_atOnceEffect);
    io.str(m.m_dir);
  }
  std::string to_string() const override;

  std::uint32_t m_atOnceEffect = 0;  // 1: scan at once
  std::string m_dir;
};

class ScanDirResp : public C2SResultMessage<ScanDirResp> {
 public:
  static constexpr std::uint32_t k_type = 124;
  static constexpr const char* k_name = "SCAN_DIR_RESP";
  static constexpr const char* k_tag = "ScanDirResp";
};
