// A hub on 127.0.0.1 and an ephemeral port, for tests of the hub client. It serves one
// connection at a time on its own thread: reads a request frame, deciphers it with its own
// code, records it and answers as its script says.
#pragma once

#include "tests/peers/hub/hub_wire.h"
#include "tests/support/loopback_server.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace test_peers {

// What the hub does with one connection.
enum class Hub_Behaviour {
  answer,               // read the request, send the answer frame
  answer_byte_by_byte,  // the same, the answer one byte per write
  silent,               // read the request, then say nothing until the client goes
  close_after_request,  // read the request, then close
  close_at_once,        // close without reading anything
  garbage_body,         // answer with a body of 21 bytes, no whole number of cipher blocks
  bad_padding,          // answer with a body whose last deciphered byte is 0
  zero_length,          // answer with a header announcing 0 body bytes, then wait
  huge_length,          // answer with a header announcing 0xFFFFFFF0 body bytes, then wait
  early_answer,         // send the answer before reading anything, then wait
  never_read,           // read nothing and say nothing until the client goes
};

// One request as the hub read it.
struct Hub_Request {
  std::uint32_t version = 0;
  std::uint32_t sequence = 0;
  std::uint32_t body_length = 0;  // enciphered, as announced
  bool deciphered = false;
  Bytes plain;                    // the deciphered body
  std::uint16_t command_id = 0;   // from the P2S body header
  Bytes parameters;               // what follows the P2S body header
};

class Test_Hub {
 public:
  // Makes the plain answer body of a request (see hub_wire::p2s_body).
  using Responder = std::function<Bytes(const Hub_Request&)>;

  explicit Test_Hub(Responder responder);
  Test_Hub(const Test_Hub&) = delete;
  Test_Hub& operator=(const Test_Hub&) = delete;

  std::uint16_t port() const { return server_.port(); }

  // Behaviours for the next connections, in order; after them every connection is answered.
  void script(std::vector<Hub_Behaviour> behaviours);
  // Copies of the requests read so far.
  std::vector<Hub_Request> requests() const;
  // How many connections were accepted so far.
  int connections() const;
  // Waits up to `limit` until at least n requests were read.
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds limit) const;

  // The answer's header fields: the request's version and this sequence.
  static constexpr std::uint32_t answer_sequence = 4242;

 private:
  void serve_connection(int fd);
  bool read_exact(int fd, Bytes& out, std::size_t n);
  bool read_request(int fd);
  bool write_all(int fd, const Bytes& bytes, bool byte_by_byte);
  Bytes answer_frame();
  void wait_for_hangup(int fd);

  Responder responder_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<Hub_Behaviour> script_;
  std::vector<Hub_Request> requests_;
  int connections_ = 0;
  kxtest::Loopback_Server server_{[this](int fd) {
    serve_connection(fd);
    ::close(fd);
  }};
};

}  // namespace test_peers
