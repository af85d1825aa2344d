// C2S_Connection: one monitor request on a connection of its own to the publish service's
// monitor endpoint: connect, send the request frame, read the answer frame. Blocking, with a
// time-out on every step; closed when the object goes. Sends never raise SIGPIPE. With a
// Socket_Cut, another thread can end any step at once: it then fails as a refused connect, a
// failed send or a closed connection does.
#pragma once

#include "common/c2s/c2s_command.h"
#include "common/socket_cut.h"

#include <cstdint>
#include <string>
#include <vector>

class C2S_Connection {
 public:
  explicit C2S_Connection(int timeout_seconds, Socket_Cut* cut = nullptr)
      : timeout_seconds_(timeout_seconds), cut_(cut) {}
  ~C2S_Connection();
  C2S_Connection(const C2S_Connection&) = delete;
  C2S_Connection& operator=(const C2S_Connection&) = delete;

  // Connects to the dotted IPv4 address `ip`. False when nothing accepts within the time-out;
  // `error` gets the cause's errno (ECANCELED when cut).
  bool connect(const std::string& ip, std::uint16_t port, int& error);
  // Encodes the whole frame and sends it.
  bool send(const C2SCommand& request);
  // One answer frame: the u32 length (2 to `max_length`), then exactly that many bytes into
  // `body` (type id and payload). A close, a short read, a time-out, a length out of range or
  // no memory for it fails.
  bool read_frame(std::vector<std::uint8_t>& body, std::uint32_t max_length);

 private:
  int timeout_seconds_;
  Socket_Cut* cut_;
  int fd_ = -1;
};

// Decodes an answer body into `response` when its type id is `response`'s; false otherwise or
// when the payload does not decode.
bool decode_answer(const std::vector<std::uint8_t>& body, C2SCommand& response);
