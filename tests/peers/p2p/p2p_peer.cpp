/*
 * Drives one TCP connection as a client of the P2P server. Ready-made commands go out through
 * send; read_response takes the fixed header, then the body it announces, and unpacks the fields
 * by response type. These reads and wait_closed go through receive_by, which holds them to a
 * deadline on the steady clock. The Peer owns its socket, with fd_ at -1 when there is none, so
 * connect has to succeed before anything is sent or read.
 */
#include "tests/peers/p2p/p2p_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace p2ppeer {

namespace {

// The longest body the peer accepts: a data response of 64 MiB and its fields.
constexpr std::uint32_t max_body = 64 * 1024 * 1024 + 13;

using Clock = std::chrono::steady_clock;

// One receive of at most n bytes once the socket is readable: the count, 0 at the end of the
// stream, -1 on an error (a reset), -2 when `until` passes first.
ssize_t receive_by(int fd, std::uint8_t* out, std::size_t n, Clock::time_point until) {
  for (;;) {
    // The time left is worked out anew on each pass, so signals cannot stretch the wait. It is cut
    // to whole milliseconds: with 0.4 ms left it is 0 and counts as passed.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return -2;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) continue;
    if (ready < 0) return -1;
    // poll also reports a hang-up or an error as ready; recv then tells them apart, with 0 for the
    // end of the stream and -1 for a reset.
    const ssize_t got = ::recv(fd, out, n, 0);
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

}  // namespace

bool bind_to_source(int fd, const std::string& source) {
  if (source.empty()) return true;
  const int one = 1;
  ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
  // sin_port stays 0, which together with the option above leaves the choice of port to connect.
  sockaddr_in from{};
  from.sin_family = AF_INET;
  return ::inet_pton(AF_INET, source.c_str(), &from.sin_addr) == 1 &&
         ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0;
}

Peer::~Peer() { close(); }

bool Peer::connect(std::uint16_t port, const std::string& host, int receive_buffer, const std::string& source) {
  // Drops an earlier connection first, so one Peer can connect again without leaking its socket.
  close();
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // Has to come before connect: TCP settles its window scaling from the buffer size while the
  // connection is being set up.
  if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  if (!bind_to_source(fd_, source)) {
    close();
    return false;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1 ||
      ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close();
    return false;
  }
  return true;
}

void Peer::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool Peer::send(const Bytes& bytes, Send_Mode mode) {
  // With a step of 1 each octet gets its own send call, and TCP_NODELAY keeps the kernel from
  // holding octets back to join them.
  const std::size_t step = mode == Send_Mode::whole ? bytes.size() : 1;
  for (std::size_t done = 0; done < bytes.size();) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error and a false result;
    // otherwise SIGPIPE would end the process.
    const ssize_t n = ::send(fd_, bytes.data() + done, std::min(step, bytes.size() - done), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool Peer::read_exact(std::uint8_t* out, std::size_t n, ms timeout, ms pause, std::size_t piece) {
  // One deadline covers all n bytes, pauses included. Reading 10000 bytes in full pieces of 4096
  // takes 4096, 4096 and 1808, with two pauses and none after the last.
  const auto until = Clock::now() + timeout;
  std::size_t done = 0;
  while (done < n) {
    const std::size_t want = piece ? std::min(piece, n - done) : n - done;
    const ssize_t got = receive_by(fd_, out + done, want, until);
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
    if (pause.count() > 0 && done < n) std::this_thread::sleep_for(pause);
  }
  return true;
}

std::optional<Response> Peer::read_response(ms timeout, ms pause, std::size_t slow_piece) {
  Response r;
  std::uint8_t head[header_size];
  // The header and the body each get the whole time-out, so a response can take almost twice that.
  // The pause slows the body only.
  if (!read_exact(head, header_size, timeout)) return std::nullopt;
  r.header = parse_header(head);
  // Checked before the resize, so that a wrong length cannot cause a huge allocation.
  if (r.header.body_length > max_body) return std::nullopt;
  r.body.resize(r.header.body_length);
  const std::size_t piece = pause.count() > 0 ? slow_piece : 0;
  if (!read_exact(r.body.data(), r.body.size(), timeout, pause, piece)) return std::nullopt;
  const Bytes& b = r.body;
  switch (r.header.type) {
    case handshake_resp:
      if (!b.empty()) r.result = b[0];
      break;
    case interested_resp:
      // ratio, block count, one range: octet of widths, start, length.
      if (b.size() >= 6) {
        r.download_ratio = b[0];
        const int start_width = b[5] & 0x0F;
        // The low four bits give the width of the start, the high four that of the length: 0x48
        // means 8 and 4 octets, so the body needs at least 6 + 8 + 4 = 18.
        const int length_width = b[5] >> 4;
        if (b.size() >= 6u + start_width + length_width) {
          r.range_start = read_le(&b[6], start_width);
          r.range_length = read_le(&b[6 + start_width], length_width);
        }
      }
      break;
    case request_resp:
      if (b.empty()) break;
      r.result = b[0];
      if (r.header.version >= 54) {
        // The result octet, 8 octets of position and 4 of length make 13 before the file data. In
        // a shorter body only the result is taken.
        if (b.size() < 13) break;
        r.data_pos = read_le(&b[1], 8);
        r.data_len = static_cast<std::uint32_t>(read_le(&b[9], 4));
        r.data.assign(b.begin() + 13, b.end());
      } else {
        r.data.assign(b.begin() + 1, b.end());
      }
      break;
    default:
      break;
  }
  return r;
}

bool Peer::wait_closed(ms timeout) {
  const auto until = Clock::now() + timeout;
  std::uint8_t sink[4096];
  for (;;) {
    // Bytes still queued are read and thrown away, because the end of the stream shows only after
    // them.
    const ssize_t got = receive_by(fd_, sink, sizeof sink, until);
    if (got == 0 || got == -1) return true;  // end of stream or reset
    if (got == -2) return false;
  }
}

bool Peer::quiet_for(ms time) {
  pollfd p{fd_, POLLIN, 0};
  // Only a poll that times out gives 0. Data, a close by the server and a failed poll all make
  // this false.
  return ::poll(&p, 1, static_cast<int>(time.count())) == 0;
}

bool matches_file(const std::string& path, std::uint64_t position, const Bytes& data) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  Bytes file(data.size());
  std::size_t done = 0;
  while (done < file.size()) {
    // pread may return less than asked, so the loop goes on from position + done. A file that ends
    // early leaves done short, which makes the result false.
    const ssize_t n = ::pread(fd, file.data() + done, file.size() - done, static_cast<off_t>(position + done));
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return done == data.size() && file == data;
}

}  // namespace p2ppeer
