/*
 * Writes the request that registers a published file and reads the one-byte verdict that answers
 * it. create_response ties the two together by supplying the command that decodes the reply. Each
 * class works in one direction; the other asserts and returns -1.
 */
#include "tessera/hub/insert_bcid_command.h"

#include "platform/logging/log.h"
#include "common/hub_client/hub_codec.h"

using hub_codec::string_size;

Insert_Bcid_Command::Insert_Bcid_Command(std::string peer_id, std::string gcid, std::string bcid,
                                         std::string cid, std::uint64_t file_size)
    : P2S_Command(PROTOCOL_VERSION, COMMAND_ID, "Insert_Bcid", true, false),
      peer_id_(std::move(peer_id)),
      gcid_(std::move(gcid)),
      bcid_(std::move(bcid)),
      cid_(std::move(cid)),
      file_size_(file_size) {}

std::unique_ptr<Protocol_Command> Insert_Bcid_Command::create_response() const {
  return std::make_unique<Insert_Bcid_Resp_Command>();
}

// The order of the writes is the wire format, and failure is asked for once, after the last of
// them.
int Insert_Bcid_Command::encode_parameters(Byte_Buffer& out) const {
  out.write_string(peer_id_);
  out.write_string(gcid_);
  out.write_string(bcid_);
  out.write_string(cid_);
  out.write_u64(file_size_);
  return out.failed() ? -1 : 0;
}

int Insert_Bcid_Command::decode_parameters(Byte_Buffer&) {
  KX_ASSERT(false);  // a request is only encoded
  return -1;
}

std::uint32_t Insert_Bcid_Command::parameters_length() const {
  // Must count the same fields as encode_parameters writes; the 8 is the 64-bit file size.
  return string_size(peer_id_) + string_size(gcid_) + string_size(bcid_) + string_size(cid_) + 8;
}

Insert_Bcid_Resp_Command::Insert_Bcid_Resp_Command()
    : P2S_Command(Insert_Bcid_Command::PROTOCOL_VERSION, COMMAND_ID, "Insert_Bcid_Resp", true,
                  false) {}

int Insert_Bcid_Resp_Command::encode_parameters(Byte_Buffer&) const {
  KX_ASSERT(false);  // a response is only decoded
  return -1;
}

int Insert_Bcid_Resp_Command::decode_parameters(Byte_Buffer& in) {
  // Stored before the check, so the verdict counts only when this returns 0.
  result_ = in.read_u8();
  return in.failed() ? -1 : 0;
}
