/*
 * Carries one rc command over a socket and waits for its fixed-size answer, which recv_rc_response
 * can also read alone.
 */
#include "tessera/hub/rc_exchange.h"

#include "common/socket_helpers.h"

#include <vector>

namespace {

constexpr std::uint32_t encode_buffer_size = 65536;

}  // namespace

std::unique_ptr<report_quma_rc_rsp_cmd> send_rc_command(ReportCommand& command, int socket) {
  std::vector<std::uint8_t> frame(encode_buffer_size);
  std::uint32_t length = encode_buffer_size;
  // The length goes in as the room and comes out as the frame's size, so only the bytes written
  // are sent.
  if (!command.encode(frame.data(), length)) return nullptr;
  // A failed send shows in the receive that follows.
  send_all(socket, frame.data(), length);
  return recv_rc_response(socket);
}

std::unique_ptr<report_quma_rc_rsp_cmd> recv_rc_response(int socket) {
  std::uint8_t frame[report_quma_rc_rsp_cmd::frame_length];
  if (recv_all(socket, frame, sizeof frame) != 1) return nullptr;
  return create_rc_response(frame, sizeof frame);
}
