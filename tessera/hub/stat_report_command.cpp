/*
 * Encodes statistics reports as a fixed header block and a separate body block.
 * Report_Command::encode() drives the work: encode_body() fills the body, then the header is
 * written with the measured length. QUMA_Report_Command supplies a body made of fixed fields and
 * three groups of named parameters, which must be added before encoding. The same fields can also
 * be rendered as text for reading.
 */
#include "tessera/hub/stat_report_command.h"

#include "platform/logging/log.h"
#include "common/byte_buffer.h"
#include "tessera/core/id_helpers.h"
#include "tessera/core/peer_identity.h"
#include "tessera/core/seed_host_app.h"

#include <arpa/inet.h>

#include <ctime>

namespace {

constexpr const char* line_end = "\r\n";

// Writes through a Byte_Buffer over the block's free space and moves its write pointer by what
// was written; false when the values did not fit.
template <class Write>
bool write_into(ACE_Message_Block& block, Write write) {
  Byte_Buffer out(block.wr_ptr(), static_cast<std::int32_t>(block.space()));
  write(out);
  if (out.failed()) return false;
  block.wr_ptr(static_cast<std::size_t>(out.position()));
  return true;
}

// A string takes a 4-byte length plus its bytes, so "host" counts as 8.
std::uint32_t string_size(const std::string& text) { return 4 + static_cast<std::uint32_t>(text.size()); }

}  // namespace

// The body goes first because the header carries its length. Only bytes added by this call are
// counted, so a block that already holds data gets a correct length. Checking the header's space
// beforehand keeps a too small header from leaving an encoded body behind.
int Report_Command::encode(ACE_Message_Block* header, ACE_Message_Block* body, std::uint32_t time) {
  KX_ASSERT(header != nullptr);
  KX_ASSERT(body != nullptr);
  if (header->space() < header_length) return -1;
  const std::size_t body_start = body->length();
  if (encode_body(*body) != 0) return -1;
  const auto body_bytes = static_cast<std::uint32_t>(body->length() - body_start);
  bool written = write_into(*header, [&](Byte_Buffer& out) {
    out.write_u32(protocol_version_);
    out.write_u32(header_magic);
    out.write_u32(time);
    out.write_u32(body_bytes);
  });
  return written ? 0 : -1;
}

int Report_Command::encode(ACE_Message_Block* header, ACE_Message_Block* body) {
  return encode(header, body, static_cast<std::uint32_t>(std::time(nullptr)));
}

// Replaces whatever the caller's string held, whereas body_to_string() appends to it.
void Report_Command::to_string(std::string& text) const {
  text.clear();
  text += "Report Command :";
  text += line_end;
  text += "protocol_version=" + std::to_string(protocol_version_) + line_end;
  text += "body :";
  text += line_end;
  body_to_string(text);
}

QUMA_Report_Command::QUMA_Report_Command(std::uint32_t protocol_version, std::uint16_t cmd,
                                         std::uint16_t cmd_version, std::string name, SeedHostApp& app)
    : Report_Command(protocol_version),
      app_(app),
      cmd_(cmd),
      cmd_version_(cmd_version),
      // The build number is a signed 16-bit setting; it travels sign-extended.
      product_release_(static_cast<std::uint32_t>(static_cast<std::int32_t>(app.get_product_build_number()))),
      pid_(get_peer_id(app.get_upload_ip(), static_cast<std::uint16_t>(app.get_upload_port()))),
      name_(std::move(name)) {
  // Gives a new command its standard parameters at once, so specific ones can be added straight
  // after construction.
  prepare_standard_params();
}

// Starts the parameters over from current settings. Those added earlier are dropped as well and
// have to be added again afterwards.
void QUMA_Report_Command::prepare() { prepare_standard_params(); }

void QUMA_Report_Command::prepare_standard_params() {
  // Without clearing, a second run would add "client_ip" and "host" twice and trip the duplicate
  // assertions.
  string_params_.clear();
  long_params_.clear();
  int_params_.clear();
  // The external address is held in network byte order; the statistics server reads the u32's
  // four little-endian bytes as the octets in dotted order.
  const std::uint32_t host_order = ntohl(app_.get_external_ip(0));
  // Reverses the four bytes: a host_order of 0x01020304 becomes 0x04030201, whose little-endian
  // bytes are 01 02 03 04, the dotted order.
  const std::uint32_t octets_le = (host_order >> 24) | ((host_order >> 8) & 0xFF00) |
                                  ((host_order << 8) & 0xFF0000) | (host_order << 24);
  add_int_param("client_ip", octets_le);
  add_string_param("host", app_.get_string("seedhost.stat.report.host", "seedhost"));
}

// Names must be unique within their group. emplace() does not overwrite, so a repeated name would
// keep its first value.
void QUMA_Report_Command::add_string_param(const std::string& name, const std::string& value) {
  KX_ASSERT(string_params_.find(name) == string_params_.end());
  string_params_.emplace(name, value);
}

void QUMA_Report_Command::add_long_param(const std::string& name, std::uint64_t value) {
  KX_ASSERT(long_params_.find(name) == long_params_.end());
  long_params_.emplace(name, value);
}

void QUMA_Report_Command::add_int_param(const std::string& name, std::uint32_t value) {
  KX_ASSERT(int_params_.find(name) == int_params_.end());
  int_params_.emplace(name, value);
}

// Has to mirror encode_body() field by field; a change to one needs the same change in the other.
// With just the standard parameters and the host "seedhost" it gives 61 bytes plus the length of
// pid_: 12 for the fixed part, 24 for the strings, 4 for the empty long group and 21 for the ints.
std::uint32_t QUMA_Report_Command::body_length() const {
  std::uint32_t n = 2 + 2 + 4 + string_size(pid_);
  n += 4;
  for (const auto& [name, value] : string_params_) n += string_size(name) + string_size(value);
  n += 4;
  for (const auto& [name, value] : long_params_) n += string_size(name) + 8;
  n += 4;
  for (const auto& [name, value] : int_params_) n += string_size(name) + 4;
  return n;
}

// Each group is preceded by its entry count, written even when it is 0. If the values do not fit,
// the block's write pointer stays where it was, so no partial body is counted.
int QUMA_Report_Command::encode_body(ACE_Message_Block& body) {
  bool written = write_into(body, [&](Byte_Buffer& out) {
    out.write_u16(cmd_);
    out.write_u16(cmd_version_);
    out.write_u32(product_release_);
    out.write_string(pid_);
    out.write_u32(static_cast<std::uint32_t>(string_params_.size()));
    for (const auto& [name, value] : string_params_) {
      out.write_string(name);
      out.write_string(value);
    }
    out.write_u32(static_cast<std::uint32_t>(long_params_.size()));
    for (const auto& [name, value] : long_params_) {
      out.write_string(name);
      out.write_u64(value);
    }
    out.write_u32(static_cast<std::uint32_t>(int_params_.size()));
    for (const auto& [name, value] : int_params_) {
      out.write_string(name);
      out.write_u32(value);
    }
  });
  return written ? 0 : -1;
}

// Lists the fields in the order encode_body() writes them, which makes the text easy to compare
// with an encoded body.
void QUMA_Report_Command::body_to_string(std::string& text) const {
  text += "cmd=" + name_ + "[" + std::to_string(cmd_) + "]" + line_end;
  text += "cmd_version=" + std::to_string(cmd_version_) + line_end;
  text += "product_release=" + std::to_string(product_release_) + line_end;
  text += "pid=" + pid_ + line_end;
  text += "string_params.size=" + std::to_string(string_params_.size()) + line_end;
  // cid_to_hex shows a 20-byte identifier as 40 hex digits and any other value as it is.
  for (const auto& [name, value] : string_params_) text += name + "=" + cid_to_hex(value) + line_end;
  text += "long_params.size=" + std::to_string(long_params_.size()) + line_end;
  for (const auto& [name, value] : long_params_) text += name + "=" + std::to_string(value) + line_end;
  text += "int_params.size=" + std::to_string(int_params_.size()) + line_end;
  for (const auto& [name, value] : int_params_) text += name + "=" + std::to_string(value) + line_end;
}
