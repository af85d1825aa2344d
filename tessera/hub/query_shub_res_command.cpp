/*
 * Turns the twelve request values into wire bytes and the hub's answer back into fields. The
 * request creates the empty response that its answer is decoded into, and has_ids then tells
 * whether that answer is usable. Each message works in one direction; the opposite one asserts and
 * returns -1. Field order is the protocol, so the encoder or decoder and parameters_length must
 * change together.
 */
#include "tessera/hub/query_shub_res_command.h"

#include "platform/logging/log.h"
#include "tessera/core/id_helpers.h"
#include "common/hub_client/hub_codec.h"

using hub_codec::read_string;
using hub_codec::string_size;

Query_Shub_Res_Command::Query_Shub_Res_Command(std::uint8_t p1, std::string p2, std::string cid,
                                               std::uint64_t file_size, std::string p5,
                                               std::uint32_t p6, std::uint8_t p7, std::string p8,
                                               std::uint32_t p9, std::uint8_t p10, std::uint32_t p11,
                                               std::uint8_t p12)
    : P2S_Command(PROTOCOL_VERSION, COMMAND_ID, "Query_Shub_Res", true, false),
      p1_(p1),
      p2_(std::move(p2)),
      cid_(std::move(cid)),
      file_size_(file_size),
      p5_(std::move(p5)),
      p6_(p6),
      p7_(p7),
      p8_(std::move(p8)),
      p9_(p9),
      p10_(p10),
      p11_(p11),
      p12_(p12) {}

std::unique_ptr<Protocol_Command> Query_Shub_Res_Command::create_response() const {
  return std::make_unique<Query_Shub_Res_Command_Resp>();
}

int Query_Shub_Res_Command::encode_parameters(Byte_Buffer& out) const {
  out.write_u8(p1_);
  out.write_string(p2_);
  out.write_string(cid_);
  out.write_u64(file_size_);
  out.write_string(p5_);
  out.write_u32(p6_);
  out.write_u8(p7_);
  out.write_string(p8_);
  out.write_u32(p9_);
  out.write_u8(p10_);
  out.write_u32(p11_);
  out.write_u8(p12_);
  // Failure is looked at once, after the last write, so the buffer may already hold the leading
  // fields when -1 comes back.
  return out.failed() ? -1 : 0;
}

int Query_Shub_Res_Command::decode_parameters(Byte_Buffer&) {
  KX_ASSERT(false);  // a request is only encoded
  return -1;
}

std::uint32_t Query_Shub_Res_Command::parameters_length() const {
  // The fixed-width values take 24 bytes (1 + 8 + 4 + 1 + 4 + 1 + 4 + 1); the four strings add
  // their encoded sizes.
  return 1 + string_size(p2_) + string_size(cid_) + 8 + string_size(p5_) + 4 + 1 +
         string_size(p8_) + 4 + 1 + 4 + 1;
}

int Query_Shub_Res_Command_Resp::Server_Res::encode(Byte_Buffer&) const {
  KX_ASSERT(false);  // only ever received
  return -1;
}

int Query_Shub_Res_Command_Resp::Server_Res::decode(Byte_Buffer& in) {
  std::uint32_t declared = in.read_u32();
  v1 = in.read_u64();
  read_string(in, s1);
  read_string(in, s2);
  o1 = in.read_u8();
  o2 = in.read_u8();
  o3 = in.read_u8();
  // The results of the string reads above are not looked at; this check of the stated length
  // against the buffer decides alone.
  return check_declared(declared, in);
}

std::uint32_t Query_Shub_Res_Command_Resp::Server_Res::length() const {
  return 4 + 8 + string_size(s1) + string_size(s2) + 3;
}

int Query_Shub_Res_Command_Resp::Server_Res_Array::encode(Byte_Buffer&) const {
  KX_ASSERT(false);  // only ever received
  return -1;
}

Query_Shub_Res_Command_Resp::Query_Shub_Res_Command_Resp()
    : P2S_Command(Query_Shub_Res_Command::PROTOCOL_VERSION, COMMAND_ID, "Query_Shub_Res_Resp", true,
                  false) {}

int Query_Shub_Res_Command_Resp::encode_parameters(Byte_Buffer&) const {
  KX_ASSERT(false);  // a response is only decoded
  return -1;
}

// Reads in wire order and stops at the first value that fails; what was read stays.
int Query_Shub_Res_Command_Resp::decode_parameters(Byte_Buffer& in) {
  f1_ = in.read_u8();
  file_size_ = in.read_u64();
  if (!read_string(in, cid_)) return -1;
  f4_ = in.read_u64();
  // The buffer is checked before the array is decoded, so that no records are read from one that
  // has already failed.
  if (in.failed() || servers_.decode(in) != 0) return -1;
  f6_ = in.read_u8();
  if (!read_string(in, gcid_)) return -1;
  f8_ = in.read_u32();
  f9_ = in.read_u32();
  f10_ = in.read_u8();
  if (!read_string(in, bcid_)) return -1;
  f12_ = in.read_u32();
  f13_ = in.read_u32();
  f14_ = in.read_u32();
  f15_ = in.read_u32();
  f16_ = in.read_u32();
  return in.failed() ? -1 : 0;
}

std::uint32_t Query_Shub_Res_Command_Resp::parameters_length() const {
  // The fixed-width values take 47 bytes; the three strings and the server array come on top.
  return 1 + 8 + string_size(cid_) + 8 + servers_.length() + 1 + string_size(gcid_) + 4 + 4 + 1 +
         string_size(bcid_) + 4 * 5;
}

bool Query_Shub_Res_Command_Resp::has_ids() const {
  // Only these two lengths are tested; the BCIDs may still be empty.
  return cid_.size() == id_size && gcid_.size() == id_size;
}
