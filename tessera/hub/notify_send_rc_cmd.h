// The transfer-program exchange of the rc protocol: `notify_send_rc_cmd` (all big-endian) lists
// the files the transfer program has sent; `notify_send_rc_rsp_cmd` (all little-endian) answers.
#pragma once

#include "tessera/hub/cfile_info.h"
#include "tessera/hub/report_command.h"

#include <cstdint>
#include <vector>

// Body: type u16 101, file count u32, then per file: address (u32 length + bytes), port u16,
// CID (u32 length + bytes), GCID (u32 length + bytes), file size u64.
class notify_send_rc_cmd : public ReportCommand {
 public:
  // Only received by the service.
  bool encode(std::uint8_t* buffer, std::uint32_t& length) override;
  // Fails on a wrong version, magic or type, a frame longer than its header says, an identifier
  // shorter than 20 bytes (a longer one gives its first 20), or fewer files than counted.
  bool decode(const std::uint8_t* frame, std::uint32_t length) override;

  std::uint32_t time() const { return time_; }
  const std::vector<CFileInfo>& files() const { return files_; }

 private:
  std::uint32_t time_ = 0;
  std::vector<CFileInfo> files_;
};

// Frame of 22 bytes: u32 10, u32 0x4B78D2E5, u32 time, u32 6, u16 102, u32 result.
class notify_send_rc_rsp_cmd : public ReportCommand {
 public:
  static constexpr std::uint32_t frame_length = 22;

  // Stamps the frame with the current time, which it also keeps.
  bool encode(std::uint8_t* buffer, std::uint32_t& length) override;
  // Nothing is read from an answer the service only sends.
  bool decode(const std::uint8_t* frame, std::uint32_t length) override;
  std::uint32_t result() const override { return result_; }
  // 0 when the files were taken, 1 when the request could not be decoded.
  void set_result(std::uint32_t result) { result_ = result; }
  std::uint32_t time() const { return time_; }

 private:
  std::uint32_t time_ = 0;
  std::uint32_t result_ = 1;
};
