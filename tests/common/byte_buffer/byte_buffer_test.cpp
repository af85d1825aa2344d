/*
 * Checks that Byte_Buffer reads and writes integers, strings and raw bytes correctly in both byte
 * orders and right up to the end of its memory. The width helpers let one table or loop cover the
 * four integer sizes, and Guarded supplies memory in which a stray write becomes visible. Refused
 * integer and string writes are expected to leave both the position and the memory as they were.
 */
#include "common/byte_buffer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

namespace {

// A buffer of `capacity` bytes inside a larger block whose tail must never be touched.
struct Guarded {
  // The usable bytes and the 16 behind them all start with this value, so an overrun and a
  // half-finished write both show as changed bytes.
  static constexpr std::uint8_t k_guard = 0xEE;
  // Inside the initializers, capacity means the parameter, so block can be sized from it although
  // the member of that name is set later.
  explicit Guarded(int capacity) : block(capacity + 16, k_guard), capacity(capacity) {}
  bool tail_intact() const {
    for (std::size_t i = capacity; i < block.size(); ++i)
      if (block[i] != k_guard) return false;
    return true;
  }
  // n must not exceed the block, which is capacity + 16 bytes, because the range is not checked.
  Bytes written(int n) const { return Bytes(block.begin(), block.begin() + n); }
  Bytes block;
  int capacity;
};

// The value is cut to its low bytes: ~0ULL at width 2 is written as 0xFFFF. A width other than 1,
// 2 or 4 counts as 8.
bool write_width(Byte_Buffer& b, int width, std::uint64_t v) {
  switch (width) {
    case 1: return b.write_u8(static_cast<std::uint8_t>(v));
    case 2: return b.write_u16(static_cast<std::uint16_t>(v));
    case 4: return b.write_u32(static_cast<std::uint32_t>(v));
    default: return b.write_u64(v);
  }
}

std::uint64_t read_width(Byte_Buffer& b, int width) {
  switch (width) {
    case 1: return b.read_u8();
    case 2: return b.read_u16();
    case 4: return b.read_u32();
    default: return b.read_u64();
  }
}

}  // namespace

TEST(ByteBuffer, IntegerByteOrder) {
  struct Case {
    int width;
    // False puts the lowest byte first on the wire, true the highest.
    bool swap;
    std::uint64_t value;
    Bytes wire;
  };
  const Case cases[] = {
      {4, false, 10, {0x0A, 0, 0, 0}},
      {4, true, 10, {0, 0, 0, 0x0A}},
      {1, true, 0xAB, {0xAB}},
      {2, false, 0x1234, {0x34, 0x12}},
      {2, true, 0x1234, {0x12, 0x34}},
      {8, false, 0x0102030405060708ULL, {8, 7, 6, 5, 4, 3, 2, 1}},
      {8, true, 0x0102030405060708ULL, {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const Case& c : cases) {
    // The capacity equals the width, so the write must be allowed to use the very last byte.
    Guarded g(c.width);
    Byte_Buffer out(g.block.data(), g.capacity, c.swap);
    ASSERT_TRUE(write_width(out, c.width, c.value));
    EXPECT_EQ(g.written(c.width), c.wire) << c.width << (c.swap ? " swapped" : "");
    EXPECT_EQ(out.remaining(), 0);
    // Reads the table's bytes, not those just written, so a mistake made the same way in both
    // directions cannot cancel out.
    Byte_Buffer in(static_cast<const void*>(c.wire.data()), c.width, c.swap);
    EXPECT_EQ(read_width(in, c.width), c.value);
    EXPECT_FALSE(in.failed());
  }
}

TEST(ByteBuffer, ShortBufferRefusesFixedWidthWithoutTouchingAnything) {
  for (int width : {1, 2, 4, 8}) {
    // Here capacity is the room left after the first byte. For width 4 it runs from 0 to 3, each
    // one too small.
    for (int capacity = 0; capacity < width; ++capacity) {
      // Start one byte in, so a refused operation has a position to keep.
      Guarded g(capacity + 1);
      Byte_Buffer b(g.block.data(), g.capacity);
      ASSERT_TRUE(b.write_u8(0x55));
      // Every byte of this value is 0xFF and differs from the guard, so one that strayed into the
      // tail would show.
      EXPECT_FALSE(write_width(b, width, ~0ULL)) << width << "/" << capacity;
      EXPECT_TRUE(g.tail_intact());
      EXPECT_EQ(b.position(), 1);
      EXPECT_EQ(b.high_water(), 1);
      EXPECT_TRUE(b.failed());

      // A second buffer starts at position 0 again, and reading 0x55 back shows that the refused
      // write left the first byte alone.
      Byte_Buffer r(g.block.data(), g.capacity);
      EXPECT_EQ(r.read_u8(), 0x55);
      // A refused read returns 0, which could also be a real value; only failed() tells them
      // apart.
      EXPECT_EQ(read_width(r, width), 0u);
      EXPECT_EQ(r.position(), 1);
      EXPECT_TRUE(r.failed());
    }
  }
}

TEST(ByteBuffer, StringWrites) {
  struct Case {
    int capacity;
    const char* text;
    // With -1 the text runs to its NUL, and a null text counts as empty. An explicit length admits
    // inner NULs: "a\0b" with 3 takes 4 + 3 = 7 bytes, so capacity 6 refuses it and 7 takes it.
    int length;  // for the pointer form
    bool ok;
    Bytes wire;
  };
  const Case cases[] = {
      {4, "", -1, true, {0, 0, 0, 0}},
      {4, nullptr, -1, true, {0, 0, 0, 0}},
      {6, "ab", -1, true, {2, 0, 0, 0, 'a', 'b'}},
      {6, "a\0b", 3, false, {}},
      {7, "a\0b", 3, true, {3, 0, 0, 0, 'a', 0, 'b'}},
      {13, "0123456789", -1, false, {}},
      {14, "0123456789", -1, true, {10, 0, 0, 0, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}},
      {3, "", -1, false, {}},
  };
  for (const Case& c : cases) {
    Guarded g(c.capacity);
    Byte_Buffer b(g.block.data(), g.capacity);
    EXPECT_EQ(b.write_string(c.text, c.length), c.ok) << c.capacity;
    EXPECT_TRUE(g.tail_intact());
    // A refused case has an empty wire, so this also checks that the position is still 0.
    EXPECT_EQ(b.position(), static_cast<int>(c.wire.size()));
    EXPECT_EQ(g.written(static_cast<int>(c.wire.size())), c.wire);
    if (!c.ok) {
      // The count must not stay behind alone: with capacity 13 its 4 bytes would fit, but the 10
      // characters after it need 14 in all.
      EXPECT_EQ(g.written(g.capacity), Bytes(g.capacity, Guarded::k_guard)) << "nothing written";
    }
  }
  std::array<std::uint8_t, 5> big{};
  // Swapping affects the count in front and not the order of the characters.
  Byte_Buffer swapped(big.data(), 5, true);
  ASSERT_TRUE(swapped.write_string(std::string("x")));
  EXPECT_EQ(Bytes(big.begin(), big.end()), (Bytes{0, 0, 0, 1, 'x'}));
}

TEST(ByteBuffer, StringReads) {
  struct Case {
    Bytes wire;
    std::string text;
    // A count that was read stays consumed even when the text is refused, hence 4; when the count
    // itself does not fit, the position stays 0.
    int position_after;
    bool failed;
  };
  const Case cases[] = {
      {{3, 0, 0, 0, 'a', 'b', 'c'}, "abc", 7, false},
      {{0, 0, 0, 0, 'a'}, "", 4, false},
      {{4, 0, 0, 0, 'a', 'b', 'c'}, "", 4, true},           // count beyond the frame
      {{0, 0, 0, 0x80, 'a', 'b', 'c'}, "", 4, true},        // top bit set: negative count
      {{0xFF, 0xFF, 0xFF, 0xFF, 'a'}, "", 4, true},
      {{3, 0, 0}, "", 0, true},                             // no room for the count
  };
  for (const Case& c : cases) {
    Byte_Buffer b(static_cast<const void*>(c.wire.data()), static_cast<int>(c.wire.size()));
    EXPECT_EQ(b.read_string(), c.text);
    EXPECT_EQ(b.position(), c.position_after);
    EXPECT_EQ(b.failed(), c.failed);
  }
}

TEST(ByteBuffer, RawBytesSkipAndHighWater) {
  Bytes data{1, 2, 3, 4, 5, 6};
  Byte_Buffer b(data.data(), 6);
  std::array<std::uint8_t, 6> out{};
  EXPECT_FALSE(b.read_bytes(out.data(), -1));
  EXPECT_FALSE(b.read_bytes(out.data(), 7));
  EXPECT_EQ(b.position(), 0);
  ASSERT_TRUE(b.skip(2));
  EXPECT_EQ(b.high_water(), 2);
  // From position 2, a skip of 4 would reach 6, the capacity, and is refused, while 3 leads to 5
  // and is accepted.
  EXPECT_FALSE(b.skip(4)) << "landing on the end is refused";
  EXPECT_TRUE(b.skip(3));
  EXPECT_TRUE(b.skip(-5)) << "back to the start";
  EXPECT_EQ(b.position(), 0);
  // The mark keeps the farthest position reached, 5, although the position is back at 0.
  EXPECT_EQ(b.high_water(), 5);
  EXPECT_FALSE(b.skip(-1));
  ASSERT_TRUE(b.read_bytes(out.data(), 6)) << "a read may consume the last byte";
  EXPECT_EQ(b.remaining(), 0);
  EXPECT_EQ(Bytes(out.begin(), out.end()), data);

  Byte_Buffer w(data.data(), 6);
  const std::uint8_t id[4] = {9, 8, 7, 6};
  EXPECT_TRUE(w.write_bytes(id, 4));
  // Two bytes are left after the first write, so three are refused as a whole and the old 5 and 6
  // survive.
  EXPECT_FALSE(w.write_bytes(id, 3));
  EXPECT_EQ(data, (Bytes{9, 8, 7, 6, 5, 6}));
}

TEST(ByteBuffer, ReadOnlyAndEmptyBuffersRefuseWrites) {
  const std::uint8_t frame[4] = {1, 0, 0, 0};
  Byte_Buffer ro(static_cast<const void*>(frame), 4);
  EXPECT_FALSE(ro.write_u8(1));
  EXPECT_FALSE(ro.write_string("x"));
  // The refused writes neither moved the position nor block later reads, so this one starts at
  // byte 0.
  EXPECT_EQ(ro.read_u32(), 1u);

  // A null pointer turns the stated capacity of 100 into 0, so reads and writes are refused
  // instead of reaching the memory.
  Byte_Buffer none(static_cast<void*>(nullptr), 100);
  EXPECT_EQ(none.capacity(), 0);
  EXPECT_FALSE(none.write_u8(1));
  EXPECT_EQ(none.read_u8(), 0);
}
