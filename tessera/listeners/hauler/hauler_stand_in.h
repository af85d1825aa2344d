// Hauler_Stand_In: the server of the stand-in transfer program. One request per connection:
// it reads an admin transfer request (409), logs the file and the destination, and answers 410
// with result 1 (accepted) when the named local file exists with the given size, 0 otherwise.
#pragma once

#include "platform/logging/log.h"

#include <atomic>
#include <cstdint>
#include <string>

class Hauler_Stand_In {
 public:
  static constexpr int io_timeout_seconds = 10;

  Hauler_Stand_In() = default;
  ~Hauler_Stand_In();
  Hauler_Stand_In(const Hauler_Stand_In&) = delete;
  Hauler_Stand_In& operator=(const Hauler_Stand_In&) = delete;

  // Listens on the dotted address and port (0: any free port). False, logged, when it cannot.
  bool open(const std::string& ip, std::uint16_t port);
  // The port listened on.
  std::uint16_t port() const { return port_; }
  // Serves connections one after the other until `stop` is set (looked at least once a second).
  void serve(const std::atomic<bool>& stop);

 private:
  KX_CLASS_LOGGER("Hauler_Stand_In")

  void handle(int socket, const std::string& peer);

  int listener_ = -1;
  std::uint16_t port_ = 0;
};
