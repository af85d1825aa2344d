// Insert_Bcid (2013): registers a published file with a registration hub; Insert_Bcid_Resp
// (2014) carries the hub's verdict.
#pragma once

#include "common/hub_client/p2s_command.h"

#include <cstdint>
#include <string>

class Insert_Bcid_Command : public P2S_Command {
 public:
  static constexpr std::uint32_t PROTOCOL_VERSION = 54;
  static constexpr std::uint16_t COMMAND_ID = 2013;

  // peer_id: this server's 16 characters; gcid and cid: 20 raw bytes; bcid: the file's block
  // identifiers, 20 bytes each.
  Insert_Bcid_Command(std::string peer_id, std::string gcid, std::string bcid, std::string cid,
                      std::uint64_t file_size);

  std::unique_ptr<Protocol_Command> create_response() const override;
  int encode_parameters(Byte_Buffer& out) const override;
  int decode_parameters(Byte_Buffer& in) override;
  std::uint32_t parameters_length() const override;

 private:
  std::string peer_id_;
  std::string gcid_;
  std::string bcid_;
  std::string cid_;
  std::uint64_t file_size_;
};

class Insert_Bcid_Resp_Command : public P2S_Command {
 public:
  static constexpr std::uint16_t COMMAND_ID = 2014;

  Insert_Bcid_Resp_Command();

  int encode_parameters(Byte_Buffer& out) const override;
  int decode_parameters(Byte_Buffer& in) override;
  std::uint32_t parameters_length() const override { return 1; }

  // Non-zero: the hub registered the file. 0 until decoded.
  std::uint8_t result() const { return result_; }

 private:
  std::uint8_t result_ = 0;
};
