// DirIsReadable (127) asks whether a directory can be read; DirIsReadableResp (128) answers
// with the directory as received and 1 (readable) or 0.
#pragma once

#include "common/c2s/c2s_message.h"

class DirIsReadable : public C2SMessage<DirIsReadable> {
 public:
  static constexpr std::uint32_t k_type = 127;
  static constexpr const char* k_name = "DIR_IS_READABLE";

  // Wire: string m_dir
  template <class Self, class Io>
  static void fields(Self& m, Io& io) {
    io.str(m.m_dir);
  }
  std::string to_string() const override;

  std::string m_dir;
};

class DirIsReadableResp : public C2SMessage<DirIsReadableResp> {
 public:
  static constexpr std::uint32_t k_type = 128;
  static constexpr const char* k_name = "DIR_IS_READABLE_RESP";

  // Wire: string m_DirPath | i16 m_result
  template <class Self, class Io>
  static void fields(Self& m, Io& io) {
    io.str(m.m_DirPath);
    io.u16(m.m_result);
  }
  std::string to_string() const override;

  std::string m_DirPath;
  std::int16_t m_result = 0;
};
