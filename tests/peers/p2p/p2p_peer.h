// A peer of the P2P server on a blocking socket: sends commands whole, a byte at a time or
// several in one send, reads the responses (a data response with its data), and can read
// slowly. Every wait has a time-out so a silent server fails a test instead of hanging it.
#pragma once

#include "tests/peers/p2p/p2p_wire.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace p2ppeer {

struct Response {
  Header header;
  Bytes body;  // everything after the header, file data included
  // handshake_resp, request_resp: the result octet.
  std::uint8_t result = 0;
  // request_resp: data_pos and data_len of the version-54 form; data is the file data.
  std::uint64_t data_pos = 0;
  std::uint32_t data_len = 0;
  Bytes data;
  // interested_resp: download ratio and the one range's start and length.
  std::uint8_t download_ratio = 0;
  std::uint64_t range_start = 0;
  std::uint64_t range_length = 0;
};

class Peer {
 public:
  enum class Send_Mode { whole, byte_at_a_time };
  using ms = std::chrono::milliseconds;

  Peer() = default;
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // Connects to 127.0.0.1 (or host); false when refused. A small receive buffer (bytes, 0 for
  // the system's) makes the server's writes go out in pieces and stall while nothing is read.
  // source: the local IPv4 address to connect from (127.0.0.2 and the like stand for other
  // hosts); empty: the system's choice.
  bool connect(std::uint16_t port, const std::string& host = "127.0.0.1", int receive_buffer = 0,
               const std::string& source = "");
  void close();
  bool send(const Bytes& bytes, Send_Mode mode = Send_Mode::whole);

  // The next response; none when the connection closed or nothing came in time. With a pause,
  // the data is read in pieces of `slow_piece` bytes with that pause between them.
  std::optional<Response> read_response(ms timeout = ms(10000), ms pause = ms(0), std::size_t slow_piece = 4096);
  // True once the server has closed the connection (end of file or reset), within the time.
  bool wait_closed(ms timeout = ms(10000));
  // True when no byte arrives for the whole time and the connection stays open.
  bool quiet_for(ms time);

  int fd() const { return fd_; }

 private:
  // Exactly n bytes; false on close or time-out.
  bool read_exact(std::uint8_t* out, std::size_t n, ms timeout, ms pause = ms(0), std::size_t piece = 0);

  int fd_ = -1;
};

// Binds a socket not yet connected to the local IPv4 address `source` (nothing when it is
// empty), its port left to be chosen per destination at connect, so that thousands of
// connections from one address do not run out of ports held by closed ones. False on failure.
bool bind_to_source(int fd, const std::string& source);

// Whether `data` equals the bytes of the file at `path` from `position`.
bool matches_file(const std::string& path, std::uint64_t position, const Bytes& data);

}  // namespace p2ppeer
