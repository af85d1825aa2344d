// The console's C2SCommandFactory: builds the messages the console reads (and those it sends)
// by type id: 125, 126 and 131 to 142. The publish service has a factory of its own for all
// twenty ids; the two never share a program.
#pragma once

#include "common/c2s/c2s_command.h"
#include "platform/logging/log.h"

#include <cstdint>
#include <memory>

namespace console {

class C2SCommandFactory {
 public:
  KX_CLASS_LOGGER("C2SCommandFactory")

  // An empty message of the type id; null and WARN "unexpected cmd typeid: " otherwise.
  static std::unique_ptr<C2SCommand> create_command(std::int16_t type_id);

  // The frame behind its length field: `header` is the length field, `body` the type id and
  // the payload. Null for a missing or empty part, a body without a whole type id, a type id
  // the console has no class for (WARN "can not create c2s command by typeid ") or a payload
  // that does not decode.
  static std::unique_ptr<C2SCommand> decode_command(const std::uint8_t* header, std::int32_t header_length,
                                                    const std::uint8_t* body, std::int32_t body_length);
};

}  // namespace console
