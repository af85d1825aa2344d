/*
 * Writes the response bodies field by field and renders the same fields as name and value lines of
 * text. Each encoder must write exactly as many bytes as its class's body_length counts, apart
 * from the data of a request_resp, and returns -1 once the buffer reports a failed write.
 */
#include "conveyor/p2p/protocol/p2p_response_commands.h"

#include <sstream>

std::string P2P_Handshake_Resp_Command::desc() const {
  std::ostringstream s;
  s << "result=" << unsigned(result) << "\r\npeer_id=" << peer_id << "\r\nproduct_ver=" << product_ver << "\r\n";
  return s.str();
}

int P2P_Handshake_Resp_Command::encode_body(Byte_Buffer& out) const {
  out.write_u8(result);
  out.write_string(peer_id);
  out.write_u32(product_ver);
  return out.failed() ? -1 : 0;
}

std::string P2P_Interested_Resp_Command::desc() const {
  return "download_ratio=" + std::to_string(unsigned(download_ratio)) + "\r\n";
}

int P2P_Interested_Resp_Command::encode_body(Byte_Buffer& out) const {
  out.write_u8(download_ratio);
  // One range follows, so the body takes 1 + 4 + 1 + 8 + 8 = 22 bytes, the constant in
  // body_length.
  out.write_u32(1);
  out.write_u8(0x88);  // start and length in 8 bytes each
  out.write_u64(0);
  out.write_u64(length);
  return out.failed() ? -1 : 0;
}

std::string P2P_Request_Resp_Command::desc() const {
  std::ostringstream s;
  s << "result=" << unsigned(result) << "\r\ndata_pos=" << data_pos << "\r\ndata_len==" << data_len << "\r\n";
  return s.str();
}

int P2P_Request_Resp_Command::encode_body(Byte_Buffer& out) const {
  out.write_u8(result);
  if (ex_form()) {
    out.write_u64(data_pos);
    out.write_u32(data_len);
  }
  return out.failed() ? -1 : 0;
}
