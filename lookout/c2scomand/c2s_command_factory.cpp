#include "lookout/c2scomand/c2s_command_factory.h"

#include "common/c2s/c2s_messages.h"
#include "lookout/c2scomand/console_commands.h"

namespace console {

std::unique_ptr<C2SCommand> C2SCommandFactory::create_command(std::int16_t type_id) {
  switch (type_id) {
    // The console's own classes of four messages.
    case CmdGetSeedInfo::k_type: return std::make_unique<CmdGetSeedInfo>();
    case CmdGetSeedResp::k_type: return std::make_unique<CmdGetSeedResp>();
    case CmdFileOp::k_type: return std::make_unique<CmdFileOp>();
    case CmdFileOpResp::k_type: return std::make_unique<CmdFileOpResp>();
    // 125, 126 and 133 to 142 are the shared classes; the console has none for 123, 124 and
    // 127 to 130.
    case 125:
    case 126:
    case 133:
    case 134:
    case 137:
    case 138:
    case 139:
    case 140:
    case 141:
    case 142: return c2s::make_message(type_id);
    default:
      KX_LOG_WARN(class_logger(), "unexpected cmd typeid: " << type_id);
      return nullptr;
  }
}

std::unique_ptr<C2SCommand> C2SCommandFactory::decode_command(const std::uint8_t* header, std::int32_t header_length,
                                                              const std::uint8_t* body, std::int32_t body_length) {
  // Unlike the publish service's factory, no DEBUG lines.
  return c2s::decode_body(header, header_length, body, body_length, &create_command, class_logger(), false);
}

}  // namespace console
