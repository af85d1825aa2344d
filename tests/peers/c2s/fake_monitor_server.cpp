/*
 * Carries out one scripted exchange per connection: serve counts the connection, reads a
 * length-prefixed frame, records it, hands it to the script and acts on the Reply before closing
 * the socket. The free functions build the frames and replies a script returns. The count and the
 * recorded frames are shared with the test's thread, so lock_ guards each access to them.
 */
#include "tests/peers/c2s/fake_monitor_server.h"

#include <sys/socket.h>
#include <unistd.h>

namespace c2speer {

namespace {
// Requests are small; a longer length is the test's own fault, not worth reading.
constexpr std::uint32_t k_max_request = 64u * 1024 * 1024;

// send may take only part of the buffer, so the loop goes on from the first unsent byte.
// MSG_NOSIGNAL makes a write to a client that has gone fail here instead of raising SIGPIPE, which
// would end the test process.
bool send_bytes(int s, const Bytes& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(s, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}
}  // namespace

// The length counts the type's two bytes but not itself: a 3-byte payload gives length 5 and a
// frame of 9 bytes.
Bytes frame(std::uint16_t type, const Bytes& payload) {
  return kxtest::concat({kxtest::le(payload.size() + 2, 4), kxtest::le(type, 2), payload});
}

Reply answer(std::uint16_t type, const Bytes& payload) { return {Reply::Kind::send, frame(type, payload)}; }
Reply raw(const Bytes& bytes) { return {Reply::Kind::send, bytes}; }
Reply half(const Bytes& bytes) { return {Reply::Kind::half, bytes}; }
Reply close_silently() { return {Reply::Kind::close, {}}; }
Reply stall() { return {Reply::Kind::stall, {}}; }

Fake_Monitor_Server::Fake_Monitor_Server(Script script)
    : script_(std::move(script)), server_([this](int s) { serve(s); }) {}

std::vector<Request_Frame> Fake_Monitor_Server::received() const {
  std::lock_guard<std::mutex> hold(lock_);
  return received_;
}

int Fake_Monitor_Server::connections() const {
  std::lock_guard<std::mutex> hold(lock_);
  return connections_;
}

void Fake_Monitor_Server::serve(int s) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    ++connections_;
  }
  std::uint8_t head[4];
  Request_Frame request;
  bool have_request = false;
  if (server_.read_exactly(s, head, sizeof head)) {
    const std::uint32_t length = head[0] | head[1] << 8 | head[2] << 16 | static_cast<std::uint32_t>(head[3]) << 24;
    // A length over the limit allocates nothing, and one below 2 has no room for a type. Either
    // way the script isn't called and nothing is recorded, though the connection still counts.
    Bytes body(length <= k_max_request ? length : 0);
    if (length >= 2 && length <= k_max_request && server_.read_exactly(s, body.data(), body.size())) {
      request.type = static_cast<std::uint16_t>(body[0] | body[1] << 8);
      request.payload.assign(body.begin() + 2, body.end());
      have_request = true;
      std::lock_guard<std::mutex> hold(lock_);
      // Recorded before the script runs, so a client that has its answer can already be found in
      // received(). The lock ends with this block, which lets the script call received() without a
      // deadlock.
      received_.push_back(request);
    }
  }
  if (have_request) {
    const Reply reply = script_(request);
    switch (reply.kind) {
      case Reply::Kind::send: send_bytes(s, reply.bytes); break;
      // Rounds down: of a 9-byte frame 4 bytes go out, just the length field.
      case Reply::Kind::half: send_bytes(s, Bytes(reply.bytes.begin(), reply.bytes.begin() + reply.bytes.size() / 2)); break;
      case Reply::Kind::close: break;
      case Reply::Kind::stall: server_.read_to_close(s); break;  // until the client gives up
    }
  }
  ::close(s);
}

}  // namespace c2speer
