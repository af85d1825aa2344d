/*
 * Encodes the question with the peer id fixed at construction and decodes the answer into the
 * object create_response supplies; each direction checks the buffer once, after its last field.
 */
#include "conveyor/hub/is_rc_online_command.h"

#include "conveyor/hub/peer_id.h"

namespace conveyor {

Is_Rc_Online_Command::Is_Rc_Online_Command() : Rera_Command(COMMAND_ID, "Is_Rc_Online"), peer_id_(get_peer_id()) {}

std::unique_ptr<Protocol_Command> Is_Rc_Online_Command::create_response() const {
  return std::make_unique<Is_Rc_Online_Resp_Command>();
}

int Is_Rc_Online_Command::encode_parameters(Byte_Buffer& out) const {
  KX_LOG_INFO(class_logger(), "[" << this << "]encode_body,encode_cdr.length()=" << out.position());
  // Must take the bytes parameters_length announces: 4 plus the id's size, so 20 for a
  // 16-character id.
  out.write_string(peer_id_);
  KX_LOG_INFO(class_logger(), "[" << this << "]encode_body,encode_cdr.length()=" << out.position());
  KX_LOG_INFO(class_logger(), "[" << this << "]encode_parameters,CMD_SIZEOF( peerid_ )=" << peer_id_.size() + 4
                                  << ",peerid_=" << peer_id_);
  return out.failed() ? -1 : 0;
}

int Is_Rc_Online_Resp_Command::decode_parameters(Byte_Buffer& in) {
  // Both fields are stored before the check, so they count only when this returns 0.
  result_ = in.read_u8();
  should_report_rc_list_ = in.read_u32();
  return in.failed() ? -1 : 0;
}

}  // namespace conveyor
