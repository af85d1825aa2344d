// C2SCommandFactory: turns a received monitor frame into its message object by the type id.
#pragma once

#include "common/c2s/c2s_command.h"
#include "platform/logging/log.h"

#include <cstdint>
#include <memory>

class C2SCommandFactory {
 public:
  KX_CLASS_LOGGER("C2SCommandFactory")

  // An empty message of the type id (123..142, responses included); null and a WARN otherwise.
  static std::unique_ptr<C2SCommand> create_command(std::int16_t type_id);

  // The frame behind its length field: `header` is the length field, `body` the type id and
  // the payload. Null for a missing or empty part, a body without a whole type id, an unknown
  // type id or a payload that does not decode.
  static std::unique_ptr<C2SCommand> decode_command(const std::uint8_t* header, std::int32_t header_length,
                                                    const std::uint8_t* body, std::int32_t body_length);

  // A whole received frame, length field included, of 4 bytes to c2s::k_max_received_frame.
  static std::unique_ptr<C2SCommand> decode_packet(const std::uint8_t* frame, std::int32_t size);
};
