// Reference_Server: the least a server does for one short session, as the reference of the
// short-session rate: a blocking loop on 127.0.0.1 that accepts, reads the two commands whole,
// writes a handshake_resp and a request_resp with the range (zeros, no file), waits for the
// peer's close and closes. One session at a time, nothing else.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

class Reference_Server {
 public:
  // Listens on an ephemeral port of 127.0.0.1 and serves on a thread of its own.
  Reference_Server();
  ~Reference_Server();
  Reference_Server(const Reference_Server&) = delete;
  Reference_Server& operator=(const Reference_Server&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  void run();
  void serve(int fd);

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};
