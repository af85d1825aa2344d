// Query_Shub_Res (2001): asks the resource hub for the identifiers of a file known by its CID
// and size; Query_Shub_Res_Resp (2002) carries the hub's GCID and BCIDs.
#pragma once

#include "common/hub_client/cmd_struct.h"
#include "common/hub_client/p2s_command.h"

#include <cstdint>
#include <string>

class Query_Shub_Res_Command : public P2S_Command {
 public:
  static constexpr std::uint32_t PROTOCOL_VERSION = 50;
  static constexpr std::uint16_t COMMAND_ID = 2001;

  // The twelve parameters in wire order; the service sends 1, "", cid, size, "", 1, 0, "", 0, 0,
  // 1, 1.
  Query_Shub_Res_Command(std::uint8_t p1, std::string p2, std::string cid, std::uint64_t file_size,
                         std::string p5, std::uint32_t p6, std::uint8_t p7, std::string p8,
                         std::uint32_t p9, std::uint8_t p10, std::uint32_t p11, std::uint8_t p12);

  std::unique_ptr<Protocol_Command> create_response() const override;
  int encode_parameters(Byte_Buffer& out) const override;
  int decode_parameters(Byte_Buffer& in) override;
  std::uint32_t parameters_length() const override;

 private:
  std::uint8_t p1_;
  std::string p2_;
  std::string cid_;
  std::uint64_t file_size_;
  std::string p5_;
  std::uint32_t p6_;
  std::uint8_t p7_;
  std::string p8_;
  std::uint32_t p9_;
  std::uint8_t p10_;
  std::uint32_t p11_;
  std::uint8_t p12_;
};

class Query_Shub_Res_Command_Resp : public P2S_Command {
 public:
  static constexpr std::uint16_t COMMAND_ID = 2002;

  // A source of the file as the hub lists it: u32 declared length, u64, string, string, three
  // octets.
  class Server_Res : public CMD_Struct {
   public:
    int encode(Byte_Buffer& out) const override;
    int decode(Byte_Buffer& in) override;
    std::uint32_t length() const override;

    std::uint64_t v1 = 0;
    std::string s1;
    std::string s2;
    std::uint8_t o1 = 0;
    std::uint8_t o2 = 0;
    std::uint8_t o3 = 0;
  };

  class Server_Res_Array : public CMD_Record_Array<Server_Res> {
   public:
    int encode(Byte_Buffer& out) const override;
  };

  Query_Shub_Res_Command_Resp();

  int encode_parameters(Byte_Buffer& out) const override;
  int decode_parameters(Byte_Buffer& in) override;
  std::uint32_t parameters_length() const override;

  std::uint64_t file_size() const { return file_size_; }
  const std::string& cid() const { return cid_; }
  const std::string& gcid() const { return gcid_; }
  // One 20-byte identifier per block, in block order.
  const std::string& bcid() const { return bcid_; }
  const Server_Res_Array& servers() const { return servers_; }
  // The hub knows the file: the CID and GCID it answered are whole 20-byte identifiers. An
  // answer without this is no answer, whatever else it holds.
  bool has_ids() const;

 private:
  // Wire order; the fields without a name are kept as the hub sends them.
  std::uint8_t f1_ = 0;
  std::uint64_t file_size_ = 0;
  std::string cid_;
  std::uint64_t f4_ = 0;
  Server_Res_Array servers_;
  std::uint8_t f6_ = 0;
  std::string gcid_;
  std::uint32_t f8_ = 0;
  std::uint32_t f9_ = 0;
  std::uint8_t f10_ = 0;
  std::string bcid_;
  std::uint32_t f12_ = 0;
  std::uint32_t f13_ = 0;
  std::uint32_t f14_ = 0;
  std::uint32_t f15_ = 0;
  std::uint32_t f16_ = 0;
};
