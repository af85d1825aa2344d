#include "tests/peers/hub/test_hub.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace test_peers {

namespace {
// How often blocking waits look at the stop flag.
constexpr int poll_ms = 20;
// Longest a request frame may be: the client's largest requests stay well below.
constexpr std::uint32_t max_request_body = 64u << 20;
}  // namespace

Test_Hub::Test_Hub(Responder responder) : responder_(std::move(responder)) {}

void Test_Hub::script(std::vector<Hub_Behaviour> behaviours) {
  std::lock_guard<std::mutex> lock(mutex_);
  script_.assign(behaviours.begin(), behaviours.end());
}

std::vector<Hub_Request> Test_Hub::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

int Test_Hub::connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

bool Test_Hub::wait_for_requests(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return requests_.size() >= n; });
}

void Test_Hub::serve_connection(int fd) {
  Hub_Behaviour behaviour = Hub_Behaviour::answer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++connections_;
    if (!script_.empty()) {
      behaviour = script_.front();
      script_.pop_front();
    }
  }
  switch (behaviour) {
    case Hub_Behaviour::close_at_once:
      return;
    case Hub_Behaviour::never_read:
      wait_for_hangup(fd);
      return;
    case Hub_Behaviour::early_answer: {
      // The answer goes out before anything is read; the request is never read, so a request
      // larger than the socket buffers cannot finish its write.
      Hub_Request none;
      none.version = 54;
      Bytes plain = responder_(none);
      write_all(fd, hub_wire::seal(none.version, answer_sequence, plain), false);
      wait_for_hangup(fd);
      return;
    }
    default:
      break;
  }
  if (!read_request(fd)) return;
  Hub_Request last = requests().back();
  Bytes header;
  hub_wire::put_u32(header, last.version);
  hub_wire::put_u32(header, answer_sequence);
  switch (behaviour) {
    case Hub_Behaviour::answer:
    case Hub_Behaviour::answer_byte_by_byte:
      write_all(fd, hub_wire::seal(last.version, answer_sequence, responder_(last)),
                behaviour == Hub_Behaviour::answer_byte_by_byte);
      server_.read_to_close(fd);
      return;
    case Hub_Behaviour::silent:
      server_.read_to_close(fd);
      return;
    case Hub_Behaviour::close_after_request:
      return;
    case Hub_Behaviour::garbage_body: {
      hub_wire::put_u32(header, 21);
      header.insert(header.end(), 21, 0x5A);
      write_all(fd, header, false);
      server_.read_to_close(fd);
      return;
    }
    case Hub_Behaviour::bad_padding: {
      // One block whose plain form ends in 0: no valid padding byte.
      Bytes block(16, 0x01);
      block[15] = 0;
      Bytes sealed = hub_wire::encipher(hub_wire::frame_key(last.version, answer_sequence), block);
      sealed.resize(16);  // the first block, without the padding block EVP appended
      hub_wire::put_u32(header, 16);
      header.insert(header.end(), sealed.begin(), sealed.end());
      write_all(fd, header, false);
      server_.read_to_close(fd);
      return;
    }
    case Hub_Behaviour::zero_length:
    case Hub_Behaviour::huge_length:
      hub_wire::put_u32(header, behaviour == Hub_Behaviour::zero_length ? 0 : 0xFFFFFFF0u);
      write_all(fd, header, false);
      server_.read_to_close(fd);
      return;
    default:
      return;
  }
}

bool Test_Hub::read_exact(int fd, Bytes& out, std::size_t n) {
  out.resize(n);
  return server_.read_exactly(fd, out.data(), n);
}

bool Test_Hub::read_request(int fd) {
  Bytes header;
  if (!read_exact(fd, header, 12)) return false;
  Hub_Request request;
  hub_wire::Reader r{header};
  request.version = r.u32();
  request.sequence = r.u32();
  request.body_length = r.u32();
  if (request.body_length > max_request_body) return false;
  Bytes body;
  if (!read_exact(fd, body, request.body_length)) return false;
  request.deciphered =
      hub_wire::decipher(hub_wire::frame_key(request.version, request.sequence), body, request.plain);
  if (request.deciphered) {
    hub_wire::Reader p{request.plain};
    p.u32();
    p.u16();
    request.command_id = p.u16();
    if (p.ok) request.parameters.assign(request.plain.begin() + 8, request.plain.end());
  }
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.push_back(std::move(request));
  changed_.notify_all();
  return true;
}

bool Test_Hub::write_all(int fd, const Bytes& bytes, bool byte_by_byte) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    if (server_.stopping()) return false;
    std::size_t n = byte_by_byte ? 1 : bytes.size() - sent;
    ssize_t w = ::send(fd, bytes.data() + sent, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    sent += static_cast<std::size_t>(w);
    // Lets each byte leave as a segment of its own, so the client sees many short reads.
    if (byte_by_byte) ::usleep(500);
  }
  return true;
}

// Until the client hangs up or the hub stops, reading nothing.
void Test_Hub::wait_for_hangup(int fd) {
  while (!server_.stopping()) {
    pollfd p{fd, POLLRDHUP, 0};
    if (::poll(&p, 1, poll_ms) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) return;
  }
}

}  // namespace test_peers
