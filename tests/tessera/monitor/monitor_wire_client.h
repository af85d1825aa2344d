// A console-side client of the monitor port written from the frame format alone: blocking
// socket on 127.0.0.1, frames of u32 length (bytes after it), u16 type id and payload, all
// little-endian; plus a reader of answer payloads field by field.
#pragma once

#include "tests/support/wire_bytes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace monitortest {

using kxtest::Bytes;

// A whole request frame.
Bytes frame(std::uint16_t type, const Bytes& payload = {});

struct Frame {
  std::uint16_t type = 0;
  Bytes payload;  // after the type id
};

class Wire_Client {
 public:
  // Connects to 127.0.0.1:port; reads give up after ten seconds (a hang). A receive buffer
  // size other than 0 is set before connecting, to keep the kernel from absorbing answers.
  explicit Wire_Client(std::uint16_t port, int receive_buffer = 0);
  ~Wire_Client();
  Wire_Client(const Wire_Client&) = delete;
  Wire_Client& operator=(const Wire_Client&) = delete;

  bool connected() const { return fd_ >= 0; }
  void send(const Bytes& bytes);
  // Sends one byte per segment, pausing between them, so that the server sees them apart.
  void send_bytewise(const Bytes& bytes);
  // The next answer frame; none when the connection ended (or nothing came).
  std::optional<Frame> read_frame();
  // True when the server closed the connection (orderly or by reset) before sending more.
  bool closed_by_server();
  // Closes at once, discarding anything unread (the server sees a reset).
  void abort();
  void close();

 private:
  bool recv_exact(std::uint8_t* out, std::size_t n);
  int fd_ = -1;
};

// A client of a port that opens a little after the service reports running: it tries again
// until it connects or ten seconds have passed (then the returned client is not connected).
std::unique_ptr<Wire_Client> connect_when_listening(std::uint16_t port);

// Reads an answer payload field by field; a read past the end marks it failed.
class Wire_Reader {
 public:
  explicit Wire_Reader(const Bytes& bytes) : bytes_(bytes) {}
  std::uint8_t u8() { return static_cast<std::uint8_t>(take(1)); }
  std::int16_t i16() { return static_cast<std::int16_t>(take(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(take(4)); }
  std::uint64_t u64() { return take(8); }
  std::string str();
  // Every byte read, none past the end.
  bool at_end() const { return ok_ && pos_ == bytes_.size(); }

 private:
  std::uint64_t take(std::size_t width);
  const Bytes& bytes_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace monitortest
