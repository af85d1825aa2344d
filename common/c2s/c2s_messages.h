// The message classes by type id, and the decoding of a frame behind its length field: the
// common part of the publish service's and the console's factories, which differ in the ids
// they take, a few classes and their log lines.
#pragma once

#include "common/c2s/c2s_command.h"

#include <log4cplus/logger.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace c2s {

// An empty message of any of the twenty type ids (123..142); null for another id.
std::unique_ptr<C2SCommand> make_message(std::int16_t type_id);

using Create = std::function<std::unique_ptr<C2SCommand>(std::int16_t)>;

// `header` is the length field, `body` the type id and the payload. Null, without a log line,
// for a missing or empty part or a body without a whole type id; null with WARN "can not
// create c2s command by typeid " when `create` gives none; null with WARN "failed to decode
// parameters of admin command '<name>'" when the payload does not decode. `debug_lines` adds
// the DEBUG lines of a created and of a decoded message.
std::unique_ptr<C2SCommand> decode_body(const std::uint8_t* header, std::int32_t header_length, const std::uint8_t* body,
                                        std::int32_t body_length, const Create& create, log4cplus::Logger& logger,
                                        bool debug_lines);

}  // namespace c2s
