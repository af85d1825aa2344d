// FileOpCmd (135) publishes, cancels, deletes or refreshes listed files and directories;
// FileOpCmdResp (136) answers it.
#pragma once

#include "common/c2s/c2s_items.h"
#include "common/c2s/c2s_message.h"

#include <vector>

class FileOpCmd : public C2SMessage<FileOpCmd> {
 public:
  static constexpr std::uint32_t k_type = 135;
  static constexpr const char* k_name = "FileOpCmd";
  // Values of m_op_type.
  static constexpr std::uint32_t k_publish_new = 0;
  static constexpr std::uint32_t k_cancel_publish = 1;
  static constexpr std::uint32_t k_publish = 2;
  static constexpr std::uint32_t k_delete = 3;
  static constexpr std::uint32_t k_refresh = 4;

  // Wire: u8 m_op_type (its low byte) | u32 count | count x PathItem
  template <class Self, class Io>
  static void fields(Self& m, Io& io) {
    io.u8(m.m_op_type);
    io.list(m.m_items, PathItem::k_min_wire_size, [](auto& in_out, auto& item) {
      in_out.u8(item.is_dir);
      in_out.str(item.path);
    });
  }
  std::string to_string() const override { return to_string_tagged(k_name); }
  // The log text under another tag (the console's class of the same message).
  std::string to_string_tagged(const char* tag) const;

  std::uint32_t m_op_type = 0;
  std::vector<PathItem> m_items;
};

class FileOpCmdResp : public C2SResultMessage<FileOpCmdResp> {
 public:
  static constexpr std::uint32_t k_type = 136;
  static constexpr const char* k_name = "FileOpCmdResp";
  static constexpr const char* k_tag = k_name;
};
