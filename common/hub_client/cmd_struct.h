// Encodable records of hub-protocol parameters: CMD_Struct, one record, and CMD_Array, a counted
// array of records.
//
// On the wire a record is a u32 declared length (the bytes that follow it) and its fields; its
// length() counts the declared-length word too. An array is a u32 count and the records.
#pragma once

#include "common/byte_buffer.h"

#include <cstdint>
#include <string>
#include <vector>

class CMD_Struct {
 public:
  virtual ~CMD_Struct() = default;
  // 0 or -1.
  virtual int encode(Byte_Buffer& out) const = 0;
  virtual int decode(Byte_Buffer& in) = 0;
  virtual std::string type_name() const { return {}; }
  // The encoded size, declared-length word included.
  virtual std::uint32_t length() const = 0;

 protected:
  // A decoded record holds only if the buffer held out and its fields add up to what it declared.
  int check_declared(std::uint32_t declared, const Byte_Buffer& in) const {
    return !in.failed() && static_cast<std::uint64_t>(declared) + 4 == length() ? 0 : -1;
  }
};

class CMD_Array {
 public:
  virtual ~CMD_Array() = default;
  virtual int encode(Byte_Buffer& out) const = 0;
  virtual int decode(Byte_Buffer& in) = 0;
  virtual std::string type_name() const { return {}; }
  // 4 for the count plus the records' lengths.
  virtual std::uint32_t length() const = 0;
};

// A CMD_Array of records held by value.
template <typename Record>
class CMD_Record_Array : public CMD_Array {
 public:
  std::vector<Record>& records() { return records_; }
  const std::vector<Record>& records() const { return records_; }

  // Stops at the first record that fails.
  int encode(Byte_Buffer& out) const override {
    out.write_u32(static_cast<std::uint32_t>(records_.size()));
    for (const Record& r : records_) {
      if (r.encode(out) != 0) return -1;
    }
    return out.failed() ? -1 : 0;
  }

  // The count comes from a peer: nothing is reserved for it, and the first record that fails
  // (at the latest when the bytes run out) ends the loop.
  int decode(Byte_Buffer& in) override {
    std::uint32_t count = in.read_u32();
    records_.clear();
    if (in.failed()) return -1;
    for (std::uint32_t i = 0; i < count; ++i) {
      Record r;
      if (r.decode(in) != 0) return -1;
      records_.push_back(std::move(r));
    }
    return in.failed() ? -1 : 0;
  }

  std::uint32_t length() const override {
    std::uint32_t n = 4;
    for (const Record& r : records_) n += r.length();
    return n;
  }

 private:
  std::vector<Record> records_;
};
