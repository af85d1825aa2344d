// The report-server exchange of the rc protocol: `report_quma_rc_cmd` lists published files,
// `report_quma_rc_rsp_cmd` is the server's answer. Both have a big-endian header and a
// little-endian body.
#pragma once

#include "tessera/core/id_helpers.h"
#include "tessera/hub/report_command.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One reported file.
struct Report_Resource {
  std::uint8_t cid[id_size] = {};
  std::uint8_t gcid[id_size] = {};
  std::uint64_t file_size = 0;
};

// Body: type u16 101, address (u32 length + text), port u16, resource count u32, then per
// resource u32 56, u32 20, CID, u32 20, GCID, file size u64 (60 bytes).
class report_quma_rc_cmd : public ReportCommand {
 public:
  static constexpr std::uint32_t resource_wire_size = 60;

  bool encode(std::uint8_t* buffer, std::uint32_t& length) override;
  bool decode(const std::uint8_t* frame, std::uint32_t length) override;

  std::vector<Report_Resource>& resources() { return resources_; }
  const std::vector<Report_Resource>& resources() const { return resources_; }

 private:
  // Part of the body, but the service never changes them.
  std::string address_ = "127.0.0.1";
  std::uint16_t port_ = 5150;
  std::vector<Report_Resource> resources_;
};

// Frame of exactly 22 bytes: header, type u16 102, result u32 (0 = accepted).
class report_quma_rc_rsp_cmd : public ReportCommand {
 public:
  static constexpr std::size_t frame_length = 22;

  bool encode(std::uint8_t* buffer, std::uint32_t& length) override;
  // Reads the result from a body of at least 4 bytes, little-endian.
  bool decode(const std::uint8_t* body, std::uint32_t length) override;
  std::uint32_t result() const override { return result_; }
  // Whether the frame carried a result at all.
  bool has_result() const { return has_result_; }
  void set_result(std::uint32_t result) {
    result_ = result;
    has_result_ = true;
  }

 private:
  std::uint32_t result_ = 1;
  bool has_result_ = false;
};

// The answer in a received 22-byte frame; none when the header is not an rc header, its body
// length reaches past 22 bytes or the type is not 102.
std::unique_ptr<report_quma_rc_rsp_cmd> create_rc_response(const std::uint8_t* frame, std::size_t length);
