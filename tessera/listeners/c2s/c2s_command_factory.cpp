/*
 * Checks a received frame's size, splits it behind the length field and hands both parts to the
 * shared c2s decoder, which is given create_command as its way to turn a type id into an empty
 * message.
 */
#include "tessera/listeners/c2s/c2s_command_factory.h"

#include "common/c2s/c2s_messages.h"

std::unique_ptr<C2SCommand> C2SCommandFactory::create_command(std::int16_t type_id) {
  std::unique_ptr<C2SCommand> command = c2s::make_message(type_id);
  if (!command) KX_LOG_WARN(class_logger(), "unexpected cmd typeid: " << type_id);
  return command;
}

std::unique_ptr<C2SCommand> C2SCommandFactory::decode_command(const std::uint8_t* header, std::int32_t header_length,
                                                              const std::uint8_t* body, std::int32_t body_length) {
  return c2s::decode_body(header, header_length, body, body_length, &create_command, class_logger(), true);
}

std::unique_ptr<C2SCommand> C2SCommandFactory::decode_packet(const std::uint8_t* frame, std::int32_t size) {
  // A frame of exactly the length field's size passes with an empty body, which decode_command
  // then turns into null. The null test comes first, before any pointer arithmetic on the frame.
  if (frame == nullptr || size < static_cast<std::int32_t>(c2s::k_length_field_size) ||
      size > static_cast<std::int32_t>(c2s::k_max_received_frame)) {
    KX_LOG_DEBUG(class_logger(), "buffer is null/size is too long/small. size=" << size);
    return nullptr;
  }
  const std::int32_t header_length = c2s::k_length_field_size;
  KX_LOG_DEBUG(class_logger(), "header_len=" << header_length << ", body_len=" << size - header_length);
  return decode_command(frame, header_length, frame + header_length, size - header_length);
}
