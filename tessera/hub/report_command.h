// ReportCommand: base of the rc protocol's messages (the report-server link and the transfer
// listener), and the check of their common 16-byte header.
//
// Header: version u32 (10), magic u32 (0x4B78D2E5), time u32 (seconds since 1970), body length
// u32 (bytes after the header). Its byte order depends on the message (see each class); the
// body always starts with the message type as a u16.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rc {

constexpr std::uint32_t version = 10;
constexpr std::uint32_t magic = 0x4B78D2E5;
constexpr std::size_t header_length = 16;
constexpr std::uint16_t request_type = 101;
constexpr std::uint16_t response_type = 102;
// Largest body a reader of rc frames accepts before allocating room for it: a report of 1000
// files takes about 60 KB, and nothing legitimate comes near this.
constexpr std::uint32_t max_body_length = 1024 * 1024;

}  // namespace rc

class ReportCommand {
 public:
  virtual ~ReportCommand() = default;
  // Writes a whole frame into `buffer`, whose room is `length`; sets `length` to the bytes
  // written. False when the message is not sent by this side or does not fit.
  virtual bool encode(std::uint8_t* buffer, std::uint32_t& length) = 0;
  virtual bool decode(const std::uint8_t* frame, std::uint32_t length) = 0;
  virtual std::uint32_t result() const { return 1; }
};

// Checks the big-endian version and magic words of a received header and gives its big-endian
// body length; the time is not checked. False for a null frame or fewer than 16 bytes.
bool check_rc_header(const std::uint8_t* frame, std::size_t length, std::uint32_t& body_length);
