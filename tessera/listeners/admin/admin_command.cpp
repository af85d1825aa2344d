/*
 * Builds, sends, receives and decodes the admin messages. send_command lets the message encode
 * itself, which goes through encode_frame: header, then code, then the fields written by the
 * message's own callback. recv_command works the other way: it reads and checks the 16-byte
 * header, reads the announced body, and passes it to decode_command, which makes the object by its
 * code and lets it decode the rest.
 */
#include "tessera/listeners/admin/admin_command.h"

#include "common/socket_helpers.h"
#include "tessera/listeners/admin/admin_cmd_transfer_file.h"

#include <ctime>
#include <vector>

// Messages built within the same second carry the same sequence, so it does not tell them apart.
AdminCommand::AdminCommand()
    : version_(admin::k_version), sequence_(static_cast<std::uint32_t>(std::time(nullptr))) {}

bool AdminCommand::encode_header(std::uint8_t* buffer, std::uint32_t& length) const {
  if (buffer == nullptr || length < admin::k_header_size) return false;
  Byte_Buffer out(buffer, static_cast<std::int32_t>(admin::k_header_size));
  out.write_u32(version_);
  out.write_u32(admin::k_magic);
  out.write_u32(sequence_);
  // The size without the header: an AdminCmdTransferFileRsp has 16 + 2 + 4 = 22 bytes and
  // announces 6.
  out.write_u32(encoded_size() - admin::k_header_size);
  length = admin::k_header_size;
  return true;
}

bool AdminCommand::encode_frame(std::uint8_t* buffer, std::uint32_t& length,
                                const std::function<void(Byte_Buffer&)>& fields) const {
  // Refused as a whole: a frame missing a field would still announce its full body length.
  const std::uint32_t size = encoded_size();
  // A transfer request has 60 fixed bytes, so a path longer than 49092 bytes is refused here.
  if (buffer == nullptr || length < size || size > admin::k_buffer_size) return false;
  // Goes in as the capacity and comes back as 16, the offset where the code begins.
  std::uint32_t header = length;
  if (!encode_header(buffer, header)) return false;
  Byte_Buffer out(buffer + header, static_cast<std::int32_t>(size - header));
  out.write_u16(static_cast<std::uint16_t>(cmdtype()));
  fields(out);
  length = header + static_cast<std::uint32_t>(out.position());
  return true;
}

std::unique_ptr<AdminCommand> AdminCommand::create_command(std::uint32_t code) {
  switch (code) {
    case AdminCmdTransferFileReq::k_code: return std::make_unique<AdminCmdTransferFileReq>();
    case AdminCmdTransferFileRsp::k_code: return std::make_unique<AdminCmdTransferFileRsp>();
    default: return nullptr;
  }
}

std::unique_ptr<AdminCommand> AdminCommand::decode_command(const std::uint8_t* body, std::int32_t body_length,
                                                           const admin::Frame_Header& header) {
  if (header.version != admin::k_version || body == nullptr || body_length < 2) return nullptr;
  Byte_Buffer in(static_cast<const void*>(body), body_length);
  std::unique_ptr<AdminCommand> command = create_command(in.read_u16());
  if (!command || !command->decode(body + 2, body_length - 2)) return nullptr;
  // The constructor stamped this object with the local clock; the sender's values replace that.
  command->version_ = header.version;
  command->sequence_ = header.sequence;
  return command;
}

bool AdminCommand::send_command(int socket, const AdminCommand& command) {
  std::vector<std::uint8_t> buffer(admin::k_buffer_size);
  std::uint32_t length = admin::k_buffer_size;
  if (!command.encode(buffer.data(), length)) return false;
  return send_all(socket, buffer.data(), length) == static_cast<long>(length);
}

std::unique_ptr<AdminCommand> AdminCommand::recv_command(int socket) {
  std::uint8_t head[admin::k_header_size];
  if (recv_all(socket, head, sizeof head) != 1) return nullptr;
  Byte_Buffer in(static_cast<const void*>(head), static_cast<std::int32_t>(sizeof head));
  admin::Frame_Header header;
  header.version = in.read_u32();
  header.magic = in.read_u32();
  header.sequence = in.read_u32();
  header.body_length = in.read_u32();
  // Checked before the body is allocated, as the length comes from the peer. A length of 1 passes
  // here, and decode_command then refuses it for lacking a whole code.
  if (header.version != admin::k_version ||
      (header.magic != admin::k_magic && header.magic != admin::k_magic_alternate) || header.body_length < 1 ||
      header.body_length > admin::k_max_body_length) {
    return nullptr;
  }
  std::vector<std::uint8_t> body(header.body_length);
  if (recv_all(socket, body.data(), body.size()) != 1) return nullptr;
  return decode_command(body.data(), static_cast<std::int32_t>(body.size()), header);
}
