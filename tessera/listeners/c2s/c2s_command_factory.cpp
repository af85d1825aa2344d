#include "tessera/listeners/c2s/c2s_command_factory.h"

#include "common/byte_buffer.h"
#include "tessera/listeners/c2s/add_pubfile.h"
#include "tessera/listeners/c2s/config_adv_cmd.h"
#include "tessera/listeners/c2s/config_auth_domain_cmd.h"
#include "tessera/listeners/c2s/config_ip_filter_cmd.h"
#include "tessera/listeners/c2s/dir_is_readable.h"
#include "tessera/listeners/c2s/file_op_cmd.h"
#include "tessera/listeners/c2s/get_scan_rate.h"
#include "tessera/listeners/c2s/get_seed_info.h"
#include "tessera/listeners/c2s/get_server_info_cmd.h"
#include "tessera/listeners/c2s/scan_dir.h"

std::unique_ptr<C2SCommand> C2SCommandFactory::create_command(std::int16_t type_id) {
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
    default:
      KX_LOG_WARN(class_logger(), "unexpected cmd typeid: " << type_id);
      return nullptr;
  }
}

std::unique_ptr<C2SCommand> C2SCommandFactory::decode_command(const std::uint8_t* header, std::int32_t header_length,
                                                              const std::uint8_t* body, std::int32_t body_length) {
  if (header == nullptr || body == nullptr || header_length < 1 || body_length < 2) return nullptr;
  Byte_Buffer in(static_cast<const void*>(body), body_length);
  const std::uint16_t type_id = in.read_u16();
  // The id travels as a u16 but names a signed 16-bit type id.
  std::unique_ptr<C2SCommand> command = create_command(static_cast<std::int16_t>(type_id));
  if (!command) {
    KX_LOG_WARN(class_logger(), "can not create c2s command by typeid " << type_id);
    return nullptr;
  }
  KX_LOG_DEBUG(class_logger(), "successfully create c2s command '" << command->name() << "'.");
  if (!command->decode(body + 2, body_length - 2)) {
    KX_LOG_WARN(class_logger(), "failed to decode parameters of admin command '" << command->name() << "'");
    return nullptr;
  }
  KX_LOG_DEBUG(class_logger(), "successfully create c2s command and content is '" << command->to_string() << "'.");
  return command;
}

std::unique_ptr<C2SCommand> C2SCommandFactory::decode_packet(const std::uint8_t* frame, std::int32_t size) {
  if (frame == nullptr || size < static_cast<std::int32_t>(c2s::k_length_field_size) ||
      size > static_cast<std::int32_t>(c2s::k_max_received_frame)) {
    KX_LOG_DEBUG(class_logger(), "buffer is null/size is too long/small. size=" << size);
    return nullptr;
  }
  const std::int32_t header_length = c2s::k_length_field_size;
  KX_LOG_DEBUG(class_logger(), "header_len=" << header_length << ", body_len=" << size - header_length);
  return decode_command(frame, header_length, frame + header_length, size - header_length);
}
