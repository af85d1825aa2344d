// The console's own classes of four monitor messages. They carry the same fields and bytes as
// the shared classes and differ only in their name text or log tag; the other messages the
// console speaks are the shared classes themselves (GetScanRate, ConfigAdvCmd, ...).
#pragma once

#include "common/c2s/file_op_cmd.h"
#include "common/c2s/get_seed_info.h"
#include "platform/logging/log.h"

// 131, name "CmdGetSeedInfo", log tag GET_SEED_INFO.
class CmdGetSeedInfo : public GetSeedInfo {
 public:
  KX_CLASS_LOGGER("CmdGetSeedInfo")
  static constexpr const char* k_console_name = "CmdGetSeedInfo";
  std::string name() const override { return k_console_name; }
};

// 132, name "GetSeedInfoResp", log tag CmdGetSeedResp. Decoding logs each record at DEBUG.
class CmdGetSeedResp : public GetSeedInfoResp {
 public:
  KX_CLASS_LOGGER("CmdGetSeedResp")
  static constexpr const char* k_tag = "CmdGetSeedResp";
  bool decode(const std::uint8_t* payload, std::int32_t length) override;
  std::string to_string() const override { return to_string_tagged(k_tag); }
};

// 135, name and log tag "CmdFileOp".
class CmdFileOp : public FileOpCmd {
 public:
  static constexpr const char* k_console_name = "CmdFileOp";
  std::string name() const override { return k_console_name; }
  std::string to_string() const override { return to_string_tagged(k_console_name); }
};

// 136, name and log tag "CmdFileOpResp".
class CmdFileOpResp : public FileOpCmdResp {
 public:
  static constexpr const char* k_console_name = "CmdFileOpResp";
  std::string name() const override { return k_console_name; }
  std::string to_string() const override { return to_string_tagged(k_console_name); }
};
