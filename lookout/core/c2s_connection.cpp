/*
 * Carries one request and its answer over a blocking socket that the object owns: connect, send,
 * read_frame, then decode_answer on the body. Before a successful connect, send and read_frame
 * just return false.
 */
#include "lookout/core/c2s_connection.h"

#include "common/little_endian.h"
#include "common/socket_helpers.h"

#include <unistd.h>

#include <cerrno>
#include <new>

C2S_Connection::~C2S_Connection() {
  if (fd_ < 0) return;
  // Detached before the close, since the system may give the same descriptor number to another
  // socket right afterwards.
  if (cut_ != nullptr) cut_->detach(fd_);
  ::close(fd_);
}

bool C2S_Connection::connect(const std::string& ip, std::uint16_t port, int& error) {
  // Cleared so that an older errno is not reported as the cause; if it is still 0 after a failure,
  // ETIMEDOUT stands in.
  errno = 0;
  fd_ = tcp_connect(ip.c_str(), port, timeout_seconds_, cut_);
  if (fd_ < 0) {
    if (cut_ != nullptr && cut_->is_cut()) error = ECANCELED;
    else error = errno != 0 ? errno : ETIMEDOUT;
    return false;
  }
  set_socket_timeouts(fd_, timeout_seconds_);
  return true;
}

bool C2S_Connection::send(const C2SCommand& request) {
  if (fd_ < 0) return false;
  std::vector<std::uint8_t> frame(request.encoded_size());
  std::uint32_t length = static_cast<std::uint32_t>(frame.size());
  if (!request.encode(frame.data(), length)) return false;
  return send_all(fd_, frame.data(), length) == static_cast<long>(length);
}

bool C2S_Connection::read_frame(std::vector<std::uint8_t>& body, std::uint32_t max_length) {
  if (fd_ < 0) return false;
  std::uint8_t head[c2s::k_length_field_size];
  if (recv_all(fd_, head, sizeof head) != 1) return false;
  const std::uint32_t length = little_endian::load_u32(head);
  // Two bytes are the least that hold a type id. The upper bound is checked before the length
  // sizes the buffer.
  if (length < 2 || length > max_length) return false;
  try {
    body.assign(length, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return recv_all(fd_, body.data(), length) == 1;
}

bool decode_answer(const std::vector<std::uint8_t>& body, C2SCommand& response) {
  if (body.size() < 2) return false;
  // Low byte first: 0x83 0x00 gives 131.
  const std::uint32_t type = static_cast<std::uint32_t>(body[0] | body[1] << 8);
  if (type != response.cmdtype()) return false;
  return response.decode(body.data() + 2, static_cast<std::int32_t>(body.size() - 2));
}
