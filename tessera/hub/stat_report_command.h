// Report_Command: base of the messages sent to the statistics server; QUMA_Report_Command: the
// typed parameter list that every statistics message of this service carries.
//
// A message is a 16-byte header and a body, all little-endian and packed:
//   header: u32 protocol version, u32 0x4C27D9E5, u32 time (seconds since 1970, low 32 bits),
//           u32 body length
//   body:   u16 cmd, u16 cmd_version, u32 product_release, string pid,
//           u32 n, n x (string name, string value)   text parameters
//           u32 n, n x (string name, u64 value)      64-bit parameters
//           u32 n, n x (string name, u32 value)      32-bit parameters
// A string is a u32 byte count and the bytes, no terminator. Each parameter list is in byte
// order of the names ("cid10" before "cid2", "cid_num" before "client_ip").
#pragma once

#include <ace/Message_Block.h>

#include <cstdint>
#include <map>
#include <string>

class SeedHostApp;

class Report_Command {
 public:
  static constexpr std::uint32_t header_length = 16;
  static constexpr std::uint32_t header_magic = 0x4C27D9E5;

  explicit Report_Command(std::uint32_t protocol_version) : protocol_version_(protocol_version) {}
  virtual ~Report_Command() = default;
  Report_Command(const Report_Command&) = delete;
  Report_Command& operator=(const Report_Command&) = delete;

  // The number of bytes encode_body writes.
  virtual std::uint32_t body_length() const = 0;
  // Resets the message to its standard parameters.
  virtual void prepare() {}
  // Appends the body at the block's write position; 0, or -1 when it does not fit.
  virtual int encode_body(ACE_Message_Block& body) = 0;
  // Appends the text dump of the body.
  virtual void body_to_string(std::string& text) const = 0;

  // Writes the header into `header` and the body into `body`, each at its write position, with
  // `time` (seconds since 1970) in the header; 0, or -1 when either does not fit.
  int encode(ACE_Message_Block* header, ACE_Message_Block* body, std::uint32_t time);
  // The same at the current time.
  int encode(ACE_Message_Block* header, ACE_Message_Block* body);
  // Replaces `text` with the dump of the whole message (lines end in CR LF).
  void to_string(std::string& text) const;

  std::uint32_t protocol_version() const { return protocol_version_; }

 private:
  std::uint32_t protocol_version_;
};

class QUMA_Report_Command : public Report_Command {
 public:
  // Reads the build number and the peer id from `app` and sets the standard parameters.
  QUMA_Report_Command(std::uint32_t protocol_version, std::uint16_t cmd, std::uint16_t cmd_version,
                      std::string name, SeedHostApp& app);

  std::uint32_t body_length() const override;
  // Empties the parameters, then adds "client_ip" (the external address, its octets in dotted
  // order on the wire) and "host" (the `seedhost.stat.report.host` setting).
  void prepare() override;
  int encode_body(ACE_Message_Block& body) override;
  void body_to_string(std::string& text) const override;

  // Each name is new in its list: the names are fixed by the code.
  void add_string_param(const std::string& name, const std::string& value);
  void add_long_param(const std::string& name, std::uint64_t value);
  void add_int_param(const std::string& name, std::uint32_t value);

  std::uint16_t cmd() const { return cmd_; }
  const std::string& name() const { return name_; }

 protected:
  void prepare_standard_params();

 private:
  SeedHostApp& app_;
  std::uint16_t cmd_;
  std::uint16_t cmd_version_;
  std::uint32_t product_release_;
  std::string pid_;
  std::map<std::string, std::string> string_params_;
  std::map<std::string, std::uint64_t> long_params_;
  std::map<std::string, std::uint32_t> int_params_;
  std::string name_;
};
