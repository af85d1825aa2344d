// Is_Rc_Online (id 0): asks a rera hub whether it still holds this server's list.
// Parameters: peer id (string). Is_Rc_Online_Resp (id 1): result (u8, 0 success),
// should_report_rc_list (u32, non-zero: send the list).
#pragma once

#include "conveyor/hub/rera_command.h"

namespace conveyor {

class Is_Rc_Online_Command : public Rera_Command {
 public:
  KX_CLASS_LOGGER("Is_Rc_Online_Command")
  static constexpr std::uint8_t COMMAND_ID = 0;

  // Takes the peer id now.
  Is_Rc_Online_Command();

  std::unique_ptr<Protocol_Command> create_response() const override;
  int encode_parameters(Byte_Buffer& out) const override;
  int decode_parameters(Byte_Buffer&) override { return -1; }
  std::uint32_t parameters_length() const override { return 4 + static_cast<std::uint32_t>(peer_id_.size()); }

  const std::string& peer_id() const { return peer_id_; }

 private:
  std::string peer_id_;
};

class Is_Rc_Online_Resp_Command : public Rera_Command {
 public:
  static constexpr std::uint8_t COMMAND_ID = 1;

  Is_Rc_Online_Resp_Command() : Rera_Command(COMMAND_ID, "Is_Rc_Online_Resp") {}

  int encode_parameters(Byte_Buffer&) const override { return -1; }
  int decode_parameters(Byte_Buffer& in) override;
  std::uint32_t parameters_length() const override { return 5; }

  std::uint8_t result() const { return result_; }
  std::uint32_t should_report_rc_list() const { return should_report_rc_list_; }

 private:
  std::uint8_t result_ = 0;
  std::uint32_t should_report_rc_list_ = 0;
};

}  // namespace conveyor
