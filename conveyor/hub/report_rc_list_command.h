// Report_Rc_List (id 2): one chunk of this server's published files. Parameters: peer id
// (string), Res_Array (u32 count, then the records), u32 1. Report_Rc_List_Resp (id 3): result
// (u8, 0 success).
//
// A record (Res), 60 bytes for 20-byte ids:
//   u32 16 + cid length + gcid length   cid (string)   u64 file size   gcid (string)
#pragma once

#include "common/hub_client/cmd_struct.h"
#include "conveyor/hub/rera_command.h"

#include <vector>

namespace conveyor {

class Report_Rc_List_Command : public Rera_Command {
 public:
  static constexpr std::uint8_t COMMAND_ID = 2;

  class Res : public CMD_Struct {
   public:
    Res() = default;
    Res(std::string cid, std::uint64_t file_size, std::string gcid)
        : cid(std::move(cid)), file_size(file_size), gcid(std::move(gcid)) {}

    int encode(Byte_Buffer& out) const override;
    // Only sent, never read.
    int decode(Byte_Buffer&) override { return -1; }
    std::uint32_t length() const override {
      return 20 + static_cast<std::uint32_t>(cid.size() + gcid.size());
    }

    std::string cid;   // raw bytes
    std::uint64_t file_size = 0;
    std::string gcid;  // raw bytes
  };

  class Res_Array : public CMD_Record_Array<Res> {
   public:
    int decode(Byte_Buffer&) override { return -1; }
  };

  // Takes the peer id now and a copy of the records.
  explicit Report_Rc_List_Command(std::vector<Res> records);

  std::unique_ptr<Protocol_Command> create_response() const override;
  int encode_parameters(Byte_Buffer& out) const override;
  int decode_parameters(Byte_Buffer&) override { return -1; }
  std::uint32_t parameters_length() const override {
    return static_cast<std::uint32_t>(peer_id_.size()) + 8 + records_.length();
  }

  const Res_Array& records() const { return records_; }

 private:
  std::string peer_id_;
  Res_Array records_;
};

class Report_Rc_List_Resp_Command : public Rera_Command {
 public:
  static constexpr std::uint8_t COMMAND_ID = 3;

  Report_Rc_List_Resp_Command() : Rera_Command(COMMAND_ID, "Report_Rc_List_Resp") {}

  int encode_parameters(Byte_Buffer&) const override { return -1; }
  int decode_parameters(Byte_Buffer& in) override {
    result_ = in.read_u8();
    return in.failed() ? -1 : 0;
  }
  std::uint32_t parameters_length() const override { return 1; }

  std::uint8_t result() const { return result_; }

 private:
  std::uint8_t result_ = 0;
};

}  // namespace conveyor
