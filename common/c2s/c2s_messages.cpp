/*
 * Turns a received frame body into a filled message object. decode_body reads the type id, asks
 * the caller's create function for an empty message of that type, then lets the message decode the
 * remaining bytes into its own fields. make_message maps ids to classes and has the signature
 * create needs, so it can serve as that function directly or behind a caller's own choice of ids.
 */
#include "common/c2s/c2s_messages.h"

#include "common/byte_buffer.h"
#include "common/c2s/add_pubfile.h"
#include "common/c2s/config_adv_cmd.h"
#include "common/c2s/config_auth_domain_cmd.h"
#include "common/c2s/config_ip_filter_cmd.h"
#include "common/c2s/dir_is_readable.h"
#include "common/c2s/file_op_cmd.h"
#include "common/c2s/get_scan_rate.h"
#include "common/c2s/get_seed_info.h"
#include "common/c2s/get_server_info_cmd.h"
#include "common/c2s/scan_dir.h"
#include "platform/logging/log.h"

namespace c2s {

// The caller owns the result, whose fields still hold their defaults. Two classes sharing a k_type
// would be duplicate case labels and fail to compile.
std::unique_ptr<C2SCommand> make_message(std::int16_t type_id) {
  switch (type_id) {
    case ScanDir::k_type: return std::make_unique<ScanDir>();
    case ScanDirResp::k_type: return std::make_unique<ScanDirResp>();
    case GetScanRate::k_type: return std::make_unique<GetScanRate>();
    case GetScanRateResp::k_type: return std::make_unique<GetScanRateResp>();
    case DirIsReadable::k_type: return std::make_unique<DirIsReadable>();
    case DirIsReadableResp::k_type: return std::make_unique<DirIsReadableResp>();
    case AddPubfile::k_type: return std::make_unique<AddPubfile>();
    case AddPubfileResp::k_type: return std::make_unique<AddPubfileResp>();
    case GetSeedInfo::k_type: return std::make_unique<GetSeedInfo>();
    case GetSeedInfoResp::k_type: return std::make_unique<GetSeedInfoResp>();
    case ConfigAdvCmd::k_type: return std::make_unique<ConfigAdvCmd>();
    case ConfigAdvRespCmd::k_type: return std::make_unique<ConfigAdvRespCmd>();
    case FileOpCmd::k_type: return std::make_unique<FileOpCmd>();
    case FileOpCmdResp::k_type: return std::make_unique<FileOpCmdResp>();
    case ConfigAuthDomainCmd::k_type: return std::make_unique<ConfigAuthDomainCmd>();
    case ConfigAuthDomainRespCmd::k_type: return std::make_unique<ConfigAuthDomainRespCmd>();
    case ConfigIPFilterCmd::k_type: return std::make_unique<ConfigIPFilterCmd>();
    case ConfigIPFilterRespCmd::k_type: return std::make_unique<ConfigIPFilterRespCmd>();
    case GetServerInfoCmd::k_type: return std::make_unique<GetServerInfoCmd>();
    case GetServerInfoRespCmd::k_type: return std::make_unique<GetServerInfoRespCmd>();
    default: return nullptr;
  }
}

std::unique_ptr<C2SCommand> decode_body(const std::uint8_t* header, std::int32_t header_length, const std::uint8_t* body,
                                        std::int32_t body_length, const Create& create, log4cplus::Logger& logger,
                                        bool debug_lines) {
  // The header is only tested for presence; body_length alone bounds the decoding. At least 2 body
  // bytes are needed for the type id, which also keeps the payload length below from going
  // negative.
  if (header == nullptr || body == nullptr || header_length < 1 || body_length < 2) return nullptr;
  Byte_Buffer in(static_cast<const void*>(body), body_length);
  const std::uint16_t type_id = in.read_u16();
  // The id travels as a u16 but names a signed 16-bit type id.
  std::unique_ptr<C2SCommand> command = create(static_cast<std::int16_t>(type_id));
  if (!command) {
    // Logs the unsigned form: an id of 0xFFFF reaches create as -1 but is printed as 65535.
    KX_LOG_WARN(logger, "can not create c2s command by typeid " << type_id);
    return nullptr;
  }
  if (debug_lines) KX_LOG_DEBUG(logger, "successfully create c2s command '" << command->name() << "'.");
  // A body of exactly 2 bytes passes a payload length of 0, which suits messages without fields.
  // On failure the partly filled command is destroyed on return, so callers never see it.
  if (!command->decode(body + 2, body_length - 2)) {
    KX_LOG_WARN(logger, "failed to decode parameters of admin command '" << command->name() << "'");
    return nullptr;
  }
  if (debug_lines) {
    KX_LOG_DEBUG(logger, "successfully create c2s command and content is '" << command->to_string() << "'.");
  }
  return command;
}

}  // namespace c2s
