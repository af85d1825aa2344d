// AddPubfile (129) hands paths to be published (operation 0) or removed (operation 1);
// AddPubfileResp (130) answers it.
#pragma once

#include "common/c2s/c2s_message.h"

#include <vector>

class AddPubfile : public C2SMessage<AddPubfile> {
 public:
  static constexpr std::uint32_t k_type = 129;
  static constexpr const char* k_name = "ADD_PUB_FILE";
  static constexpr std::uint32_t k_op_add = 0;
  static constexpr std::uint32_t k_op_delete = 1;

  // Wire: u32 m_op_type | u32 count | count x string
  template <class Self, class Io>
  static void fields(Self& m, Io& io) {
    io.u32(m.m_op_type);
    io.list(m.m_files, 4, [](auto& in_out, auto& path) { in_out.str(path); });
  }
  std::string to_string() const override;

  std::uint32_t m_op_type = 0;
  std::vector<std::string> m_files;
};

class AddPubfileResp : public C2SResultMessage<AddPubfileResp> {
 public:
  static constexpr std::uint32_t k_type = 130;
  static constexpr const char* k_name = "ADD_PUB_FILE_RESP";
  static constexpr const char* k_tag = "AddPubfileResp";
};
