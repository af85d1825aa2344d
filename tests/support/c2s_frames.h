// A monitor message's whole frame, encoded into a buffer of exactly its encoded size, for tests
// that compare the bytes.
#pragma once

#include "common/c2s/c2s_command.h"
#include "tests/support/wire_bytes.h"

#include <gtest/gtest.h>

namespace kxtest {

inline Bytes encode(const C2SCommand& m) {
  Bytes out(m.encoded_size());
  std::uint32_t length = static_cast<std::uint32_t>(out.size());
  EXPECT_TRUE(m.encode(out.data(), length)) << m.name();
  EXPECT_EQ(length, out.size()) << m.name();
  return out;
}

}  // namespace kxtest
