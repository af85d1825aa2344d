// A scripted monitor port: per connection it reads one request frame (u32 length of the rest,
// u16 type id, payload; little-endian) and does what the test's script says: answer, answer
// half, send raw bytes, close, or stall until the client gives up.
#pragma once

#include "tests/support/loopback_server.h"
#include "tests/support/wire_bytes.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace c2speer {

using kxtest::Bytes;

struct Request_Frame {
  std::uint16_t type = 0;
  Bytes payload;
};

struct Reply {
  enum class Kind { send, half, close, stall };
  Kind kind = Kind::close;
  Bytes bytes;  // sent as they are (send), or their first half (half)
};

// A whole answer frame of the type with the payload.
Bytes frame(std::uint16_t type, const Bytes& payload);
Reply answer(std::uint16_t type, const Bytes& payload);
Reply raw(const Bytes& bytes);
Reply half(const Bytes& bytes);
Reply close_silently();
Reply stall();

class Fake_Monitor_Server {
 public:
  using Script = std::function<Reply(const Request_Frame&)>;

  explicit Fake_Monitor_Server(Script script);

  std::uint16_t port() const { return server_.port(); }
  // Every request frame read so far, in order.
  std::vector<Request_Frame> received() const;
  // Connections accepted so far (also those that sent nothing).
  int connections() const;

 private:
  void serve(int connection);

  Script script_;
  mutable std::mutex lock_;
  std::vector<Request_Frame> received_;
  int connections_ = 0;
  kxtest::Loopback_Server server_;  // last: stops before the rest goes
};

}  // namespace c2speer
