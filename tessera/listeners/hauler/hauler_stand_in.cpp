/*
 * Runs a one-thread TCP server for transfer requests. open must succeed before serve, which polls
 * the listener, accepts one connection at a time and passes it to handle; handle reads one
 * request, compares the named file with it and sends the answer. No file data is moved.
 */
#include "tessera/listeners/hauler/hauler_stand_in.h"

#include "tessera/core/id_helpers.h"
#include "common/socket_helpers.h"
#include "tessera/listeners/admin/admin_cmd_transfer_file.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// -1 means no socket was made. A socket whose bind or listen failed also stays in listener_ and is
// closed here.
Hauler_Stand_In::~Hauler_Stand_In() {
  if (listener_ >= 0) ::close(listener_);
}

bool Hauler_Stand_In::open(const std::string& ip, std::uint16_t port) {
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  if (::inet_pton(AF_INET, ip.c_str(), &at.sin_addr) != 1) {
    KX_LOG_ERROR(class_logger(), "hauler.ip '" << ip << "' is not a dotted IPv4 address");
    return false;
  }
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  // The chain stops at the first failing call, so errno still belongs to that call when it is
  // logged. SO_REUSEADDR lets a restarted program bind while old connections linger in TIME_WAIT.
  if (listener_ < 0 || ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(listener_, 16) != 0) {
    KX_LOG_ERROR(class_logger(), "cannot listen on " << ip << ":" << port << ": " << std::strerror(errno));
    return false;
  }
  // With port 0 the kernel picks the port, so the real number is read back for port().
  socklen_t size = sizeof at;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size);
  port_ = ntohs(at.sin_port);
  KX_LOG_INFO(class_logger(), "listening on " << ip << ":" << port_);
  return true;
}

void Hauler_Stand_In::serve(const std::atomic<bool>& stop) {
  while (!stop.load()) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) continue;  // time to look at `stop`, or a signal
    sockaddr_in from{};
    socklen_t size = sizeof from;
    const int socket = ::accept4(listener_, reinterpret_cast<sockaddr*>(&from), &size, SOCK_CLOEXEC);
    if (socket < 0) {
      // Out of descriptors and the like: wait instead of spinning on the pending connection.
      if (errno != EINTR && errno != ECONNABORTED) ::poll(nullptr, 0, 100);
      continue;
    }
    // The socket is closed here and not in handle, so that its early returns need no close of
    // their own.
    handle(socket, ip_to_string(from.sin_addr.s_addr) + ":" + std::to_string(ntohs(from.sin_port)));
    ::close(socket);
  }
  KX_LOG_INFO(class_logger(), "stopped");
}

void Hauler_Stand_In::handle(int socket, const std::string& peer) {
  // Connections share one thread, so without time limits a silent peer would hold up the others.
  if (!set_socket_timeouts(socket, io_timeout_seconds)) return;
  const std::unique_ptr<AdminCommand> command = AdminCommand::recv_command(socket);
  // An AdminCmdTransferFileRsp decodes too, so the code must be tested before the static_cast
  // below is valid.
  if (!command || command->cmdtype() != AdminCmdTransferFileReq::k_code) {
    KX_LOG_WARN(class_logger(), "no transfer request from " << peer << "; connection closed");
    return;
  }
  const auto& request = static_cast<const AdminCmdTransferFileReq&>(*command);
  KX_LOG_INFO(class_logger(), "transfer file:" << request.m_local_path << " cid:" << id_to_hex40(request.m_cid.data())
                                               << " filesize:" << request.m_file_size << " to "
                                               << ip_to_string(request.m_dest_ip) << ":" << request.m_dest_port
                                               << " (ordered by " << peer << ")");
  AdminCmdTransferFileRsp answer;
  struct stat st{};
  // `st` is read only after stat succeeds. For a request naming 1000 bytes, a regular file of 1000
  // is accepted, while one of 900 or a directory is refused.
  if (::stat(request.m_local_path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::uint64_t>(st.st_size) == request.m_file_size) {
    answer.m_result = 1;
  } else {
    answer.m_result = AdminCmdTransferFileRsp::k_refused;
    KX_LOG_WARN(class_logger(), "refused: " << request.m_local_path << " is not a file of " << request.m_file_size
                                            << " bytes");
  }
  if (!AdminCommand::send_command(socket, answer)) {
    KX_LOG_WARN(class_logger(), "answer to " << peer << " not sent");
  }
}
