// The three passes over a monitor message's fields: sizing, writing and reading. A message
// lists its fields once, in wire order, in a static `fields(self, io)` template, and each pass
// walks that one list, so size, encoding and decoding cannot disagree.
#pragma once

#include "common/byte_buffer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace c2s {

// Adds up the payload's wire size.
class Field_Sizer {
 public:
  template <class T> void u8(const T&) { size_ += 1; }
  template <class T> void flag(const T&) { size_ += 1; }
  template <class T> void u16(const T&) { size_ += 2; }
  template <class T> void u32(const T&) { size_ += 4; }
  template <class T> void u64(const T&) { size_ += 8; }
  void str(const std::string& text) { size_ += 4 + text.size(); }
  template <class T, class F>
  void list(const std::vector<T>& items, std::uint32_t /*min_item_size*/, F&& item) {
    size_ += 4;
    for (const T& i : items) item(*this, i);
  }
  std::uint64_t size() const { return size_; }

 private:
  std::uint64_t size_ = 0;
};

// Writes the fields into a buffer already known to be large enough.
class Field_Writer {
 public:
  Field_Writer(std::uint8_t* data, std::int32_t capacity) : out_(data, capacity) {}
  template <class T> void u8(const T& v) { out_.write_u8(static_cast<std::uint8_t>(v)); }
  // A flag that is stored wider than a byte goes out as 0 or 1.
  template <class T> void flag(const T& v) { out_.write_u8(v != 0 ? 1 : 0); }
  template <class T> void u16(const T& v) { out_.write_u16(static_cast<std::uint16_t>(v)); }
  template <class T> void u32(const T& v) { out_.write_u32(static_cast<std::uint32_t>(v)); }
  template <class T> void u64(const T& v) { out_.write_u64(static_cast<std::uint64_t>(v)); }
  void str(const std::string& text) { out_.write_string(text); }
  template <class T, class F>
  void list(const std::vector<T>& items, std::uint32_t /*min_item_size*/, F&& item) {
    out_.write_u32(static_cast<std::uint32_t>(items.size()));
    for (const T& i : items) item(*this, i);
  }
  std::int32_t position() const { return out_.position(); }

 private:
  Byte_Buffer out_;
};

// Reads the fields from a received payload. A fixed-width field (a string's count included)
// with too few bytes left fails the whole decode; a string whose count exceeds what is left
// reads as empty and reading goes on after the count. A list count that the remaining bytes
// cannot hold at `min_item_size` each fails before any item is stored.
class Field_Reader {
 public:
  Field_Reader(const std::uint8_t* data, std::int32_t length)
      : in_(static_cast<const void*>(data), length) {}
  template <class T> void u8(T& v) { read(v, 1); }
  template <class T> void flag(T& v) { read(v, 1); }
  template <class T> void u16(T& v) { read(v, 2); }
  template <class T> void u32(T& v) { read(v, 4); }
  template <class T> void u64(T& v) { read(v, 8); }
  void str(std::string& text) {
    if (!room_for(4)) return;
    text = in_.read_string();
  }
  template <class T, class F>
  void list(std::vector<T>& items, std::uint32_t min_item_size, F&& item) {
    items.clear();
    std::uint32_t count = 0;
    u32(count);
    if (failed_) return;
    if ((count & 0x80000000u) != 0 ||
        static_cast<std::uint64_t>(count) * min_item_size > static_cast<std::uint64_t>(in_.remaining())) {
      failed_ = true;
      return;
    }
    // The count is known to fit the bytes at hand, so reserving for it is bounded by them.
    items.reserve(count);
    for (std::uint32_t i = 0; i < count && !failed_; ++i) {
      items.emplace_back();
      item(*this, items.back());
    }
  }
  bool ok() const { return !failed_; }

 private:
  bool room_for(std::int32_t width) {
    if (!failed_ && in_.remaining() < width) failed_ = true;
    return !failed_;
  }
  template <class T>
  void read(T& v, std::int32_t width) {
    if (!room_for(width)) return;
    switch (width) {
      case 1: v = static_cast<T>(in_.read_u8()); break;
      case 2: v = static_cast<T>(in_.read_u16()); break;
      case 4: v = static_cast<T>(in_.read_u32()); break;
      default: v = static_cast<T>(in_.read_u64()); break;
    }
  }

  Byte_Buffer in_;
  bool failed_ = false;
};

}  // namespace c2s
