// A movie-union server on 127.0.0.1 and an ephemeral port. It serves one connection at a time on
// its own thread: reads the request (5-byte header, then the TLV fields it announces), checks the
// digest with the texts it shares with the client, keeps what it read and answers as scripted.
#pragma once

#include "tests/support/loopback_server.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace test_peers {

struct Movie_Union_Request {
  std::chrono::steady_clock::time_point arrival;
  std::uint16_t fields_length = 0;
  std::uint8_t header[3] = {};  // bytes 2..4 of the header
  std::string key;
  std::uint32_t mid = 0;
  std::string digest;
  bool digest_ok = false;
  bool trailer_ok = false;  // the last field is type 0 with the u32 value 0
  bool well_formed = false;
};

enum class Union_Answer {
  result,           // header with the scripted result code and the scripted body
  close_at_once,    // close after reading the request, no answer
  silent,           // read the request, then answer nothing until the client goes
  huge_body,        // announce 0xFFFF body bytes (more than the client's buffer) and stop
  truncated_body,   // announce 10 body bytes, send 3, close
};

struct Union_Script {
  Union_Answer answer = Union_Answer::result;
  std::uint8_t result = 0;
  std::string body;
};

class Movie_Union_Server {
 public:
  Movie_Union_Server(std::string digest_prefix, std::string digest_suffix);
  Movie_Union_Server(const Movie_Union_Server&) = delete;
  Movie_Union_Server& operator=(const Movie_Union_Server&) = delete;

  std::uint16_t port() const { return server_.port(); }
  // Answers for the next connections, in order; after them every request gets result 0.
  void script(std::vector<Union_Script> answers);
  std::vector<Movie_Union_Request> requests() const;
  std::size_t connections() const { return accepted_; }

  // The digest the server expects over the type-1 and type-8 fields as sent.
  static std::string digest_hex(const std::string& prefix, const std::string& fields, const std::string& suffix);

 private:
  void handle(int s);

  std::string prefix_, suffix_;
  std::atomic<std::size_t> accepted_{0};
  mutable std::mutex mutex_;
  std::deque<Union_Script> script_;
  std::vector<Movie_Union_Request> requests_;
  kxtest::Loopback_Server server_{[this](int s) {
    ++accepted_;
    handle(s);
    ::close(s);
  }};
};

}  // namespace test_peers
